// Environment meshes: the diffuse map (s0) times the ambient colour (c0) and
// up to four lights (colours c1-c4, attenuated and, where the mesh has
// normals, by the facing), plus the glow map (s1, the shared black texture
// when the mesh has none).
//
// Alpha carries the sharpness the post-process combine reads for depth of
// field: 1 in focus, falling to 0 (fully blurred) at the near and far
// distances (FLAG; the squared view distance against c24 of the vertex
// stage). Without FLAG the mesh is sharp everywhere.
//@constant Ambient c0
//@constant LightColours c1 4
//@constant Diffuse s0
//@constant Glow s1
#include "envmesh_common.glsl"
#include "mesh_lights_vs.glsl"
uniform sampler2D s0;
uniform sampler2D s1;
out vec4 o_color;

void main()
{
    vec4 base = texture(s0, v_uv);
    vec3 lighting = dx_PC[0].rgb;
#if ENV_LIGHTS > 0
    bool hasNormal = dot(v_normal, v_normal) > 1e-12;
    vec3 normal = MeshSafeNormal(v_normal);
    for (int i = 0; i < ENV_LIGHTS; ++i) {
        vec4 light = MeshLight(v_light0[i], v_light1[i], v_light2[i], v_viewPos);
        float facing = hasNormal ? max(dot(normal, MeshSafeNormal(light.xyz)), 0.0) : 1.0;
        lighting += dx_PC[1 + i].rgb * light.w * facing;
    }
#endif
    vec3 rgb = base.rgb * lighting + texture(s1, v_uv).rgb;
    float blur = 0.0;
#ifdef FLAG
    float distance2 = dot(v_viewPos, v_viewPos);
    float span = distance2 < v_dof.z ? v_dof.x : v_dof.y;
    blur = abs(span) > 1e-6 ? clamp((distance2 - v_dof.z) / span, 0.0, 1.0) : 0.0;
#endif
    o_color = vec4(rgb, 1.0 - blur);
}
