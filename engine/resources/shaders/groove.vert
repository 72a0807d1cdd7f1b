// Groove tiles: one instanced unit quad per resident tile. The quad corner
// (a_position, -1..1) spans the tile's inner area from the instance's corner
// (a_texcoord0.xy), scaled by the groove's parallax scale; a_texcoord0.z is
// the tile's number within its page (row x tiles per row + column).
//   c4 = (parallax scale x, parallax scale y, 0, 0)
//   c5 = (half inner width, half inner height, border ratio, 1 - border ratio)
//   c6 = (tiles per page row, 1 / tiles per page row, 0, 0)
#include "vertex_common.glsl"
//@constant WorldViewProjection c0 4
//@constant GrooveParallax c4
//@constant GrooveTile c5
//@constant GroovePage c6
out vec4 v_color;
out vec2 v_uv;
out vec4 v_clip;
void main()
{
    vec2 corner = a_position.xy;
    vec2 along = corner * 0.5 + 0.5;  // 0..1 from the tile's lower left
    vec2 local = a_texcoord0.xy + along * 2.0 * dx_VC[5].xy * dx_VC[4].xy;
    vec4 clip = Transform(0, vec4(local, 0.0, 1.0));
    gl_Position = dx_ToGL(clip);

    float number = a_texcoord0.z;
    float row = floor((number + 0.5) * dx_VC[6].y);
    float column = number - row * dx_VC[6].x;
    // The inner area of the tile inside its border; the page's rows run top
    // down, the quad's y up.
    vec2 inTile = vec2(along.x, 1.0 - along.y) * dx_VC[5].w + 0.5 * dx_VC[5].z;
    v_uv = (vec2(column, row) + inTile) * dx_VC[6].y;
    v_color = a_color;
    v_clip = clip;
}
