// Full-screen copies. DOWNSAMPLE: c0 = (texel size, half texel) of the
// source. FINAL_BLIT: c0.xy = half a texel, c1.xy = the part of the source
// the picture covers.
#include "vertex_common.glsl"
//@constant Texel c0
//@constant Scale c1
out vec2 v_uv;
out vec2 v_step;
void main()
{
    gl_Position = dx_ToGL(vec4(a_position.xy, 0.0, 1.0));
    v_step = vec2(0.0);
#if defined(DOWNSAMPLE)
    v_uv = a_texcoord0.xy + dx_VC[0].zw;
    v_step = dx_VC[0].xy;
#elif defined(FINAL_BLIT)
    v_uv = a_texcoord0.xy * dx_VC[1].xy + dx_VC[0].xy;
#else
    v_uv = a_texcoord0.xy;
#endif
}
