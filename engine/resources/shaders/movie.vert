// Movie frames over the whole screen: the quad's clip-space corners as they
// are, its texture coordinates scaled by c0.xy (the part of the decoded
// buffer the picture fills: shown width / buffer width, 1).
#include "vertex_common.glsl"
//@constant TextureScale c0
out vec4 v_color;
out vec2 v_uv;
void main()
{
    gl_Position = dx_ToGL(vec4(a_position.xy, 0.0, 1.0));
    v_color = vec4(1.0);
    v_uv = a_texcoord0.xy * dx_VC[0].xy;
}
