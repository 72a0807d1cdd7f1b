// The blur chain's first step: the scene reduced to blur target A. c0.xy is
// a source texel, c0.zw half of one; v_uv lands on the centre of the first
// source texel of the block a target pixel covers.
#include "vertex_common.glsl"
//@constant SourceTexel c0
out vec2 v_uv;
out vec2 v_texel;
void main()
{
    gl_Position = dx_ToGL(vec4(a_position.xy, 0.0, 1.0));
    v_uv = a_texcoord0.xy + dx_VC[0].zw;
    v_texel = dx_VC[0].xy;
}
