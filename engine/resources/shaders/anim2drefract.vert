// Refracting 2D animation frames: placed as anim2d.vert places them (view x
// world c0-c3, projection c4-c7).
//@constant WorldView c0 4
//@constant Projection c4 4
#include "vertex_common.glsl"
out vec2 v_uv;
void main()
{
    gl_Position = dx_ToGL(Transform(4, Transform(0, vec4(a_position.xyz, 1.0))));
    v_uv = a_texcoord0.xy;
}
