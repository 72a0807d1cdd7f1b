// Vertex inputs at the device's attribute locations (by usage). An input the
// vertex layout does not feed reads (0, 0, 0, 1); the colour reads white.
layout(location = 0) in vec4 a_position;
layout(location = 1) in vec4 a_blendWeight;
layout(location = 2) in vec4 a_blendIndices;
layout(location = 3) in vec4 a_normal;
layout(location = 4) in vec4 a_color;
layout(location = 5) in vec4 a_tangent;
layout(location = 6) in vec4 a_binormal;
layout(location = 7) in vec4 a_texcoord0;
layout(location = 8) in vec4 a_texcoord1;
layout(location = 9) in vec4 a_texcoord2;
layout(location = 10) in vec4 a_texcoord3;

// The matrix in four vertex constants from first (stored row by row) applied
// to a column vector.
vec4 Transform(int first, vec4 p)
{
    return vec4(dot(dx_VC[first], p), dot(dx_VC[first + 1], p), dot(dx_VC[first + 2], p), dot(dx_VC[first + 3], p));
}
