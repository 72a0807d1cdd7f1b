// The post-process combine over the whole output target: c0.xy is half a
// scene texel, so v_uv lands on the scene's texel centres (c0.zw, half a
// blur texel, is not needed: the blur is read at the same screen position
// and filtered up bilinearly).
#include "vertex_common.glsl"
//@constant HalfTexels c0
out vec2 v_uv;
void main()
{
    gl_Position = dx_ToGL(vec4(a_position.xy, 0.0, 1.0));
    v_uv = a_texcoord0.xy + dx_VC[0].xy;
}
