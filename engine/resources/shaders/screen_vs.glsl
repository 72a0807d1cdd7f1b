// A full-screen shape whose positions are already in clip space, with its
// texture coordinates.
#include "vertex_common.glsl"
out vec2 v_uv;
void main()
{
    gl_Position = dx_ToGL(vec4(a_position.xy, 0.0, 1.0));
    v_uv = a_texcoord0.xy;
}
