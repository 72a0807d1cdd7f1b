// 2D animation frames (qmRenderObjectAnim2d): quads of world-unit positions
// and texture coordinates, through view x world (c0-c3) and the projection
// (c4-c7).
//
// UV_SUBRECT hands on the position's place in the frame rectangle c25
// (x0, y0, width, height; y0 the bottom edge) as (u, v) in 0..1, v = 0 at
// the top, for the pixel stage to clip to the UV extents.
// LIGHTING_3D lights the frame per vertex as a surface facing the camera:
// the ambient colour c8, then four registers a light (c9-c12, c13-c16,
// c17-c20, c21-c24: position, second vector, half-axis, colour), those
// marked in b0-b3. Light from behind still reaches the frame half as
// strongly, so that a flat sprite keeps its shape in a side light.
//@constant WorldView c0 4
//@constant Projection c4 4
//@constant Lights c8 17
//@constant ActiveLights b0 4
//@constant FrameRect c25
#include "vertex_common.glsl"
#include "mesh_lights_vs.glsl"
out vec2 v_uv;
out vec2 v_rect;
out vec3 v_lighting;
void main()
{
    vec4 view = Transform(0, vec4(a_position.xyz, 1.0));
    gl_Position = dx_ToGL(Transform(4, view));
    v_uv = a_texcoord0.xy;
    v_rect = vec2(0.0);
#ifdef UV_SUBRECT
    vec4 rect = dx_VC[25];
    v_rect = vec2((a_position.x - rect.x) / max(rect.z, 1e-6), (rect.y + rect.w - a_position.y) / max(rect.w, 1e-6));
#endif
    v_lighting = vec3(1.0);
#ifdef LIGHTING_3D
    // The frame's front, local -z, in view space.
    vec3 normal = MeshSafeNormal(-vec3(dx_VC[0].z, dx_VC[1].z, dx_VC[2].z));
    vec3 lighting = dx_VC[8].rgb;
    for (int i = 0; i < 4; ++i) {
        if (dx_VB[i] == 0)
            continue;
        int r = 9 + 4 * i;
        vec4 light = MeshLight(dx_VC[r], dx_VC[r + 1], dx_VC[r + 2], view.xyz);
        float facing = 0.5 + 0.5 * dot(normal, MeshSafeNormal(light.xyz));
        lighting += dx_VC[r + 3].rgb * light.w * facing;
    }
    v_lighting = lighting;
#endif
}
