// Glyphs: the text colour c0 with its alpha times the glyph's coverage (the
// 8-bit texture s0, read from its red channel). With CLIP, c1.x and c1.y are
// the character's height above the clip top and the clip bottom in line
// heights and c1.z the line heights of one unit of the quad's height: the
// pixel shows only between the two.
//@constant Colour c0
//@constant ClipRange c1
//@constant Glyph s0
uniform sampler2D s0;
in vec2 v_uv;
in float v_localY;
out vec4 o_color;
void main()
{
#ifdef CLIP
    float offset = v_localY * dx_PC[1].z;
    if (dx_PC[1].x + offset > 0.0 || dx_PC[1].y + offset < 0.0)
        discard;
#endif
    o_color = vec4(dx_PC[0].rgb, dx_PC[0].a * texture(s0, v_uv).r);
}
