// Environment meshes (level geometry), lit per pixel by up to four render
// lights. The lights' view-space registers and the depth-of-field distances
// go to the pixel stage unchanged (flat), since level triangles are far
// larger than a light's reach.
//
// Vertex constants:
//   c0-c3 world-view, c4-c7 projection (rows; column vectors), c8-c11 the
//   transpose of world-view
//   c12-c23 three registers a light (see mesh_lights_vs.glsl)
//   c24 depth of field (FLAG): (near^2 - focus^2, far^2 - focus^2, focus^2, 0)
// A format without normals reads a zero normal, passed on as zero: such
// meshes take the lights without the facing term.
//@constant WorldView c0 4
//@constant Projection c4 4
//@constant WorldViewTranspose c8 4
//@constant Lights c12 12
//@constant DepthOfField c24
#include "vertex_common.glsl"
#define ENV_VERTEX_STAGE 1
#include "envmesh_common.glsl"

void main()
{
    vec4 view = Transform(0, vec4(a_position.xyz, 1.0));
    gl_Position = dx_ToGL(Transform(4, view));
    v_viewPos = view.xyz;
    vec3 normal = vec3(dot(dx_VC[0].xyz, a_normal.xyz), dot(dx_VC[1].xyz, a_normal.xyz),
                       dot(dx_VC[2].xyz, a_normal.xyz));
    v_normal = dot(a_normal.xyz, a_normal.xyz) > 1e-12 ? normal : vec3(0.0);
    v_uv = a_texcoord0.xy;
#if ENV_LIGHTS > 0
    for (int i = 0; i < ENV_LIGHTS; ++i) {
        v_light0[i] = dx_VC[12 + 3 * i];
        v_light1[i] = dx_VC[13 + 3 * i];
        v_light2[i] = dx_VC[14 + 3 * i];
    }
#endif
#ifdef FLAG
    v_dof = dx_VC[24];
#endif
}
