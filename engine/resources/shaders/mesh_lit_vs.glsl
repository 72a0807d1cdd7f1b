// The vertex stage of the Granny mesh families. The family's file defines
// SKINNED (bone matrices) and TANGENT_FRAMES (per-pixel lighting) as it
// needs, declares its constants, and includes this body.
//
// Vertex constants:
//   c0-c3 world-view, c4-c7 projection (rows; column vectors)
//   without tangent frames: c8 ambient, then four registers a light
//     (c9-c12, c13-c16, c17-c20, c21-c24: position, second vector, half-axis,
//     colour); b0-b3 say which of the four lights are active
//   with tangent frames: c12-c23 three registers a light (no colour)
//   c26 mip-level view: texture size over half the mip colour texture's size
//   c27 fog: (near x near, far x far - near x near, 0, 0)
//   c28 projected texture: (box corner x, y, 1 - scale x, 1 - scale y)
//   skinned: c29 onward, four registers a bone (the bone's rows in the
//     row-vector layout, translation last)
//   rigid: c29-c30 deform (vector A, phase), (vector B, phase); c31 the
//     texture-coordinate offset
// The deform pushes each vertex along A by sin(phase + B . position).
#include "vertex_common.glsl"
#include "mesh_lights_vs.glsl"

#define MESH_REG_WORLDVIEW 0
#define MESH_REG_PROJECTION 4
#define MESH_REG_MIPSCALE 26
#define MESH_REG_FOG 27
#define MESH_REG_PROJECTED 28
#define MESH_REG_BONES 29
#define MESH_REG_DEFORM 29
#define MESH_REG_TEXOFFSET 31
#define MESH_MAX_BONES 51

out vec4 v_color;
out vec2 v_uv;
out vec3 v_viewPos;
out float v_fog;
#ifdef TANGENT_FRAMES
out vec3 v_normal;
out vec3 v_tangent;
out vec3 v_binormal;
out vec4 v_lights[4];
#else
out vec3 v_lighting;
#endif
#ifdef PROJECTED_TEXTURE
out vec2 v_projected;
#endif

vec3 MeshRotateView(vec3 v)
{
    return vec3(dot(dx_VC[MESH_REG_WORLDVIEW].xyz, v), dot(dx_VC[MESH_REG_WORLDVIEW + 1].xyz, v),
                dot(dx_VC[MESH_REG_WORLDVIEW + 2].xyz, v));
}

#ifdef SKINNED
// A bone's rows applied to a row vector (w = 1 adds the translation).
vec3 MeshBone(int bone, vec3 v, float w)
{
    int r = MESH_REG_BONES + 4 * clamp(bone, 0, MESH_MAX_BONES - 1);
    return v.x * dx_VC[r].xyz + v.y * dx_VC[r + 1].xyz + v.z * dx_VC[r + 2].xyz + w * dx_VC[r + 3].xyz;
}
#endif

void main()
{
    vec3 position = a_position.xyz;
    vec3 normal = a_normal.xyz;
    vec3 tangent = a_tangent.xyz;
    vec3 binormal = a_binormal.xyz;
#ifdef SKINNED
    vec3 skinnedPosition = vec3(0.0);
    vec3 skinnedNormal = vec3(0.0);
    vec3 skinnedTangent = vec3(0.0);
    vec3 skinnedBinormal = vec3(0.0);
    for (int k = 0; k < 4; ++k) {
        float weight = a_blendWeight[k];
        int bone = int(a_blendIndices[k] + 0.5);
        skinnedPosition += weight * MeshBone(bone, position, 1.0);
        skinnedNormal += weight * MeshBone(bone, normal, 0.0);
        skinnedTangent += weight * MeshBone(bone, tangent, 0.0);
        skinnedBinormal += weight * MeshBone(bone, binormal, 0.0);
    }
    position = skinnedPosition;
    normal = skinnedNormal;
    tangent = skinnedTangent;
    binormal = skinnedBinormal;
#endif
#ifdef DEFORM
    position += dx_VC[MESH_REG_DEFORM].xyz *
                sin(dx_VC[MESH_REG_DEFORM].w + dot(dx_VC[MESH_REG_DEFORM + 1].xyz, position));
#endif
    vec4 view = Transform(MESH_REG_WORLDVIEW, vec4(position, 1.0));
    gl_Position = dx_ToGL(Transform(MESH_REG_PROJECTION, view));
    v_viewPos = view.xyz;
    vec3 viewNormal = MeshSafeNormal(MeshRotateView(normal));

    v_uv = a_texcoord0.xy;
#ifdef TEXCOORD_OFFSET
    v_uv += dx_VC[MESH_REG_TEXOFFSET].xy;
#endif
#ifdef MIP_LEVEL_VIEW
    v_uv *= dx_VC[MESH_REG_MIPSCALE].xy;
#endif
#ifdef VERTEX_COLOUR
    v_color = a_color;
#else
    v_color = vec4(1.0);
#endif
#ifdef FOG
    float fogRange = max(dx_VC[MESH_REG_FOG].y, 1e-6);
    v_fog = clamp((dot(view.xyz, view.xyz) - dx_VC[MESH_REG_FOG].x) / fogRange, 0.0, 1.0);
#else
    v_fog = 0.0;
#endif
#ifdef PROJECTED_TEXTURE
    vec4 projected = dx_VC[MESH_REG_PROJECTED];
    vec2 corner = max(abs(projected.xy), vec2(1e-4));
    vec2 across = vec2(0.5 + 0.5 * position.x / corner.x, 0.5 - 0.5 * position.y / corner.y);
    v_projected = (across - 0.5) / max(vec2(1.0) - projected.zw, vec2(1e-4)) + 0.5;
#endif

#ifdef TANGENT_FRAMES
    v_normal = viewNormal;
    v_tangent = MeshRotateView(tangent);
    v_binormal = MeshRotateView(binormal);
    for (int i = 0; i < 4; ++i) {
        int r = 12 + 3 * i;
        v_lights[i] = MeshLight(dx_VC[r], dx_VC[r + 1], dx_VC[r + 2], view.xyz);
    }
#else
    vec3 lighting = dx_VC[8].rgb;
    for (int i = 0; i < 4; ++i) {
        if (dx_VB[i] == 0)
            continue;
        int r = 9 + 4 * i;
        vec4 light = MeshLight(dx_VC[r], dx_VC[r + 1], dx_VC[r + 2], view.xyz);
        lighting += dx_VC[r + 3].rgb * light.w * max(dot(viewNormal, MeshSafeNormal(light.xyz)), 0.0);
    }
    v_lighting = lighting;
#endif
}
