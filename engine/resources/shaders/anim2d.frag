// 2D animation frames: the colour texture s0 times the colour c0.
//
// COLOUR_OVERRIDE draws the frame's shape in the colour c0 (its alpha times
// the texture's). The second colour c1 is added on top, scaled by its own
// alpha (0, the default, adds nothing).
// LIGHTING_2D scales the colour by the 2D lighting c3: value (x) times
// level (y). LIGHTING_3D scales it by the vertex lighting.
// UV_SUBRECT drops the pixels outside the UV extents c2 (u minimum, u
// maximum, v minimum, v maximum) of the frame rectangle.
// The second image s1 of the two-image formats: FORMAT_4 a smooth alpha
// mask in its green (the colour image's DXT1 alpha is one bit), FORMAT_5 a
// glow added after tint and lighting, FORMAT_6 the alpha in its own alpha
// (DXT5).
//@constant Colour c0
//@constant SecondColour c1
//@constant UVExtents c2
//@constant Lighting2D c3
//@constant Diffuse s0
//@constant Second s1
uniform sampler2D s0;
uniform sampler2D s1;
in vec2 v_uv;
in vec2 v_rect;
in vec3 v_lighting;
out vec4 o_color;
void main()
{
#ifdef UV_SUBRECT
    vec4 extents = dx_PC[2];
    if (v_rect.x < extents.x || v_rect.x > extents.y || v_rect.y < extents.z || v_rect.y > extents.w)
        discard;
#endif
    vec4 t = texture(s0, v_uv);
#ifdef FORMAT_4
    t.a = texture(s1, v_uv).g;
#endif
#ifdef FORMAT_6
    t.a = texture(s1, v_uv).a;
#endif
    vec4 c = dx_PC[0];
#ifdef COLOUR_OVERRIDE
    vec4 o = vec4(c.rgb, t.a * c.a);
#else
    vec4 o = t * c;
#endif
#ifdef LIGHTING_2D
    o.rgb *= dx_PC[3].x * dx_PC[3].y;
#endif
#ifdef LIGHTING_3D
    o.rgb *= v_lighting;
#endif
#ifdef FORMAT_5
    o.rgb += texture(s1, v_uv).rgb;
#endif
    o.rgb += dx_PC[1].rgb * dx_PC[1].a;
    o_color = o;
}
