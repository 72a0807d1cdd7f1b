// Glyph quads: the position through the world-view-projection matrix in
// c0..c3; the texture coordinates and the quad's own height (world units
// before the matrix, 0 at the character's baseline) go on for the clip test.
#include "vertex_common.glsl"
//@constant WorldViewProjection c0 4
out vec2 v_uv;
out float v_localY;
void main()
{
    gl_Position = dx_ToGL(Transform(0, vec4(a_position.xyz, 1.0)));
    v_uv = a_texcoord0.xy;
    v_localY = a_position.y;
}
