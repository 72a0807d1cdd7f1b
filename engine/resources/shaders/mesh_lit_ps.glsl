// The pixel stage of the Granny mesh families (see mesh_lit_vs.glsl for the
// family macros).
//
// Pixel constants: c0 primary colour (added, scaled by its alpha), c1
// secondary colour (multiplies; its alpha is the object's alpha), c2 =
// (pass scale, pre-pass value, specular power, shading index), c3 ambient
// (tangent frames), c4-c7 the light colours (tangent frames), c8 the fog
// colour, c9-c10 projected-texture values.
//
// Samplers follow the render object's binding order: for each layer the
// diffuse map, then with tangent frames the normal map and the specular
// map when the variant has them, then the self-illumination map; after the
// layers the overlay, or the projected texture.
//
// A variant without a normal map and without "lit without specular" is
// either unlit (no normal or specular map bound) or lit by a specular map
// alone; with more than one light it can only be the second, with at most
// one it is read as the first, so a lone specular map on a mesh lit by one
// light is not drawn.
#if defined(TANGENT_FRAMES) && !defined(NO_NORMAL_MAP)
#define MESH_NORMALS 1
#else
#define MESH_NORMALS 0
#endif
#if defined(TANGENT_FRAMES) && !defined(LIT_WITHOUT_SPECULAR) && (!defined(NO_NORMAL_MAP) || defined(LIGHTS_ABOVE_1))
#define MESH_SPECULAR 1
#else
#define MESH_SPECULAR 0
#endif
#ifdef SELF_ILLUMINATION
#define MESH_SELF 1
#else
#define MESH_SELF 0
#endif
#ifdef TWO_LAYERS
#define MESH_LAYERS 2
#else
#define MESH_LAYERS 1
#endif
#if defined(LIGHTS_ABOVE_3)
#define MESH_LIGHTS 4
#elif defined(LIGHTS_ABOVE_2)
#define MESH_LIGHTS 3
#elif defined(LIGHTS_ABOVE_1)
#define MESH_LIGHTS 2
#else
#define MESH_LIGHTS 1
#endif
#define MESH_LAYER_SAMPLERS (1 + MESH_NORMALS + MESH_SPECULAR + MESH_SELF)
#define MESH_S_DIFFUSE(layer) ((layer) * MESH_LAYER_SAMPLERS)
#define MESH_S_NORMAL(layer) ((layer) * MESH_LAYER_SAMPLERS + 1)
#define MESH_S_SPECULAR(layer) ((layer) * MESH_LAYER_SAMPLERS + 1 + MESH_NORMALS)
#define MESH_S_SELF(layer) ((layer) * MESH_LAYER_SAMPLERS + 1 + MESH_NORMALS + MESH_SPECULAR)
#define MESH_S_AFTER_LAYERS (MESH_LAYERS * MESH_LAYER_SAMPLERS)

uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
uniform sampler2D s3;
uniform sampler2D s4;
uniform sampler2D s5;
uniform sampler2D s6;
uniform sampler2D s7;
uniform sampler2D s8;
uniform sampler2D s9;

in vec4 v_color;
in vec2 v_uv;
in vec3 v_viewPos;
in float v_fog;
#ifdef TANGENT_FRAMES
in vec3 v_normal;
in vec3 v_tangent;
in vec3 v_binormal;
in vec4 v_lights[4];
#else
in vec3 v_lighting;
#endif
#ifdef PROJECTED_TEXTURE
in vec2 v_projected;
#endif
out vec4 o_color;

// The sampler of a unit known when the shader is compiled.
vec4 MeshSample(int unit, vec2 uv)
{
    if (unit == 0) return texture(s0, uv);
    if (unit == 1) return texture(s1, uv);
    if (unit == 2) return texture(s2, uv);
    if (unit == 3) return texture(s3, uv);
    if (unit == 4) return texture(s4, uv);
    if (unit == 5) return texture(s5, uv);
    if (unit == 6) return texture(s6, uv);
    if (unit == 7) return texture(s7, uv);
    if (unit == 8) return texture(s8, uv);
    return texture(s9, uv);
}

vec3 MeshUnit(vec3 v)
{
    float length2 = dot(v, v);
    return length2 > 1e-12 ? v * inversesqrt(length2) : vec3(0.0, 0.0, 1.0);
}

void main()
{
    vec4 base = MeshSample(MESH_S_DIFFUSE(0), v_uv);
#ifdef TWO_LAYERS
    // The second layer shows where the vertex colour's alpha says.
    float layerBlend = v_color.a;
    base = mix(base, MeshSample(MESH_S_DIFFUSE(1), v_uv), layerBlend);
    float vertexAlpha = 1.0;
#else
    float vertexAlpha = v_color.a;
#endif

#ifdef TANGENT_FRAMES
    vec3 normal = MeshUnit(v_normal);
#if MESH_NORMALS
    vec3 mapped = MeshSample(MESH_S_NORMAL(0), v_uv).xyz * 2.0 - 1.0;
#ifdef TWO_LAYERS
    mapped = mix(mapped, MeshSample(MESH_S_NORMAL(1), v_uv).xyz * 2.0 - 1.0, layerBlend);
#endif
    normal = MeshUnit(mapped.x * v_tangent + mapped.y * v_binormal + mapped.z * v_normal);
#endif
    vec3 lighting = dx_PC[3].rgb;
    vec3 specular = vec3(0.0);
    vec3 toEye = MeshUnit(-v_viewPos);
    for (int i = 0; i < MESH_LIGHTS; ++i) {
        vec3 toLight = MeshUnit(v_lights[i].xyz);
        vec3 colour = dx_PC[4 + i].rgb * v_lights[i].w;
        float facing = max(dot(normal, toLight), 0.0);
        lighting += colour * facing;
#if MESH_SPECULAR
        float highlight = max(dot(normal, MeshUnit(toLight + toEye)), 0.0);
        specular += facing > 0.0 ? colour * pow(highlight, max(dx_PC[2].z, 1.0)) : vec3(0.0);
#endif
    }
#if MESH_SPECULAR
    vec3 specularMap = MeshSample(MESH_S_SPECULAR(0), v_uv).rgb;
#ifdef TWO_LAYERS
    specularMap = mix(specularMap, MeshSample(MESH_S_SPECULAR(1), v_uv).rgb, layerBlend);
#endif
    specular *= specularMap;
#endif
#else
    vec3 lighting = v_lighting;
    vec3 specular = vec3(0.0);
#endif

    vec3 rgb = base.rgb * v_color.rgb * lighting * dx_PC[1].rgb + specular;
#ifdef SELF_ILLUMINATION
    vec3 glow = MeshSample(MESH_S_SELF(0), v_uv).rgb;
#ifdef TWO_LAYERS
    glow = mix(glow, MeshSample(MESH_S_SELF(1), v_uv).rgb, layerBlend);
#endif
    rgb += glow * base.rgb;
#endif
#ifdef OVERLAY
    vec4 overlay = MeshSample(MESH_S_AFTER_LAYERS, v_uv);
    rgb = mix(rgb, overlay.rgb, overlay.a);
#endif
#ifdef PROJECTED_TEXTURE
    vec4 projected = MeshSample(MESH_S_AFTER_LAYERS, v_projected);
    bool inside = all(greaterThanEqual(v_projected, vec2(0.0))) && all(lessThanEqual(v_projected, vec2(1.0)));
    rgb = mix(rgb, projected.rgb, inside ? projected.a * v_color.a : 0.0);
#endif
    rgb += dx_PC[0].rgb * dx_PC[0].a;
    rgb = mix(rgb, dx_PC[8].rgb, v_fog);
    float alpha = base.a * vertexAlpha * dx_PC[1].a;
    if (!dx_AlphaPasses(alpha))
        discard;
    o_color = vec4(rgb, alpha);
}
