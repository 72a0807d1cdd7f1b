// Built-in drawing of render objects, by feature:
//   none            the vertex colour (debug draw, console, untextured objects)
//   TEXTURED        texture s0 x vertex colour; rgb x c1.rgb + c0.rgb, alpha x c1.a
//   SECOND_TEXTURE  texture s1 modulates as well
//   PLAIN_CONSTANT  texture s0 x vertex colour x c0.x
//   EFFECT          the scene in s1 behind the surface, shifted by the texture's
//                   red and green around one half scaled by c1.x; alpha from
//                   the texture; c0 as above (c0.x scales with PLAIN_CONSTANT)
#include "pixel_common.glsl"
//@constant PrimaryColour c0
//@constant SecondaryColour c1
//@constant Diffuse s0
//@constant Second s1
uniform sampler2D s0;
uniform sampler2D s1;
in vec4 v_color;
in vec2 v_uv;
in vec4 v_clip;
out vec4 o_color;
void main()
{
#ifndef TEXTURED
    o_color = v_color;
#else
    vec4 t = texture(s0, v_uv) * v_color;
#ifdef SECOND_TEXTURE
    t *= texture(s1, v_uv);
#endif
#if defined(EFFECT)
    vec2 shift = (t.rg - 0.5) * dx_PC[1].x * 0.05;
    vec3 scene = texture(s1, ScreenUV(v_clip) + shift).rgb;
#ifdef PLAIN_CONSTANT
    o_color = vec4(scene * dx_PC[0].x, t.a);
#else
    o_color = vec4(scene + dx_PC[0].rgb, t.a);
#endif
#elif defined(PLAIN_CONSTANT)
    o_color = t * dx_PC[0].x;
#else
    o_color = vec4(t.rgb * dx_PC[1].rgb + dx_PC[0].rgb, t.a * dx_PC[1].a);
#endif
#endif
}
