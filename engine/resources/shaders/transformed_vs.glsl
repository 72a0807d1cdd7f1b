// Position through the world-view-projection matrix in c0..c3; the vertex
// colour, the first texture coordinates and the clip position go on.
#include "vertex_common.glsl"
//@constant WorldViewProjection c0 4
out vec4 v_color;
out vec2 v_uv;
out vec4 v_clip;
void main()
{
    vec4 clip = Transform(0, vec4(a_position.xyz, 1.0));
    gl_Position = dx_ToGL(clip);
    v_color = a_color;
    v_uv = a_texcoord0.xy;
    v_clip = clip;
}
