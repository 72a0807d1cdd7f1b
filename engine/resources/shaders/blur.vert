// The separable blur passes over blur targets A and B: texture coordinates
// moved by half a texel (c0.xy) onto the texel centres.
#include "vertex_common.glsl"
//@constant HalfTexel c0
out vec2 v_uv;
void main()
{
    gl_Position = dx_ToGL(vec4(a_position.xy, 0.0, 1.0));
    v_uv = a_texcoord0.xy + dx_VC[0].xy;
}
