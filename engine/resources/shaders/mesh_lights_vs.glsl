// Render lights seen from a view-space point. A light arrives as three
// registers: r0 = (position, type), r1 = (second vector, parameter),
// r2 = (half-axis A, spot radius), all in view space. Types: 0 point
// (parameter = radius), 2 line from the position to the second vector
// (radius), 4 spot along the second vector (parameter = cosine of the half
// cone), 6 planar rectangle with half-axes A and B = the second vector
// (parameter = reach).
//
// MeshLight gives the vector from the point to the nearest point of the
// light in xyz and the attenuation 0..1 in w: linear in the distance up to
// the light's reach, times the cone falloff of a spot.
vec3 MeshSafeNormal(vec3 v)
{
    float length2 = dot(v, v);
    return length2 > 1e-12 ? v * inversesqrt(length2) : vec3(0.0, 0.0, 1.0);
}

vec4 MeshLight(vec4 r0, vec4 r1, vec4 r2, vec3 p)
{
    int type = int(r0.w + 0.5);
    vec3 toLight = r0.xyz - p;
    float reach = r1.w;
    float cone = 1.0;
    if (type == 2) {
        vec3 ab = r1.xyz - r0.xyz;
        float t = clamp(dot(p - r0.xyz, ab) / max(dot(ab, ab), 1e-8), 0.0, 1.0);
        toLight = r0.xyz + ab * t - p;
    } else if (type == 4) {
        float cosHalf = clamp(r1.w, 0.0, 0.9999);
        reach = r2.w * cosHalf * inversesqrt(1.0 - cosHalf * cosHalf);
        float along = dot(MeshSafeNormal(-toLight), r1.xyz);
        cone = clamp((along - cosHalf) / max(1.0 - cosHalf, 1e-4), 0.0, 1.0);
    } else if (type == 6) {
        vec3 d = p - r0.xyz;
        float sa = clamp(dot(d, r2.xyz) / max(dot(r2.xyz, r2.xyz), 1e-8), -1.0, 1.0);
        float sb = clamp(dot(d, r1.xyz) / max(dot(r1.xyz, r1.xyz), 1e-8), -1.0, 1.0);
        toLight = r0.xyz + r2.xyz * sa + r1.xyz * sb - p;
    }
    float attenuation = clamp(1.0 - length(toLight) / max(reach, 1e-4), 0.0, 1.0) * cone;
    return vec4(toLight, attenuation);
}
