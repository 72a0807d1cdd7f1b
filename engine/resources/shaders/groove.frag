// Groove tiles: the page texture s0; the colour c0 is blended over it by its
// alpha (0 leaves the tile as painted). With REFRACTION the scene of the
// light pre-pass (s1) shows through, shifted by the tile's red and green
// around one half, scaled by the amount c1.x. PASS_FLAG1 is the opaque
// variant: pixels below half alpha are dropped and the rest are solid.
#include "pixel_common.glsl"
//@constant Colour c0
//@constant RefractionAmount c1
//@constant Diffuse s0
//@constant PrePass s1
uniform sampler2D s0;
uniform sampler2D s1;
in vec4 v_color;
in vec2 v_uv;
in vec4 v_clip;
out vec4 o_color;
void main()
{
    vec4 t = texture(s0, v_uv);
    t.rgb = mix(t.rgb, dx_PC[0].rgb, dx_PC[0].a);
#ifdef REFRACTION
    vec2 shift = (t.rg - 0.5) * dx_PC[1].x * 0.05;
    t.rgb = texture(s1, ScreenUV(v_clip) + shift).rgb;
#endif
#ifdef PASS_FLAG1
    if (t.a < 0.5)
        discard;
    t.a = 1.0;
#endif
    o_color = t;
}
