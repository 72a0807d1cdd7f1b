// Glyphs: texture s0 times the text colour c0. With CLIP, c1.x and c1.y are
// the clip top and bottom relative to the character's line in line heights,
// compared with the glyph's v (0 at its top).
//@constant Colour c0
//@constant ClipRange c1
//@constant Glyph s0
uniform sampler2D s0;
in vec4 v_color;
in vec2 v_uv;
in vec4 v_clip;
out vec4 o_color;
void main()
{
#ifdef CLIP
    if (v_uv.y < dx_PC[1].x || v_uv.y > dx_PC[1].y)
        discard;
#endif
    o_color = texture(s0, v_uv) * dx_PC[0];
}
