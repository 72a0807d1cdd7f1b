// Groove tiles: texture s0 times the colour c0. With REFRACTION the scene of
// the light pre-pass (s1) shows through, shifted by the texture's red and
// green around one half scaled by the amount c1.x.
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
    vec4 t = texture(s0, v_uv) * dx_PC[0];
#ifdef REFRACTION
    vec2 shift = (t.rg - 0.5) * dx_PC[1].x * 0.05;
    t.rgb = texture(s1, ScreenUV(v_clip) + shift).rgb;
#endif
    o_color = t;
}
