// The environment-mesh file writers and the vertex encoder.
#include "envmesh/EnvMeshWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace bvenvmesh {

namespace {

// Stores the value little-endian into two bytes that already exist at out[at]. The caller must
// have sized out first, as the record writers below do by allocating the header area before
// filling it.
void PutU16(std::vector<uint8_t>& out, size_t at, uint16_t value)
{
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Same little-endian store over four bytes, low byte first, so 0x11223344 is laid down as 44 33 22
// 11.
void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Writes the float's IEEE bit pattern unchanged; memcpy moves the bits without reading the float
// through an integer pointer.
void PutF32(std::vector<uint8_t>& out, size_t at, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    PutU32(out, at, bits);
}

// Rounds up to the next multiple of 16 by adding 15 and clearing the low four bits: 17 becomes 32,
// 32 stays 32 and 0 stays 0.
size_t Align16(size_t value)
{
    return (value + 15) & ~static_cast<size_t>(15);
}

// Appends n floats, or n halves.
void Floats(std::vector<uint8_t>& out, const float* values, int n)
{
    // Grows the vector four bytes at a time so PutF32 has room to write; the reserve in MakeMesh
    // keeps this from reallocating for each vertex.
    for (int i = 0; i < n; ++i) {
        const size_t at = out.size();
        out.resize(at + 4);
        PutF32(out, at, values[i]);
    }
}

void Halves(std::vector<uint8_t>& out, const float* values, int n)
{
    for (int i = 0; i < n; ++i) {
        const size_t at = out.size();
        out.resize(at + 2);
        PutU16(out, at, FloatToHalf(values[i]));
    }
}

}  // namespace

// Works on the float's bits directly. It rebiases the exponent from 127 to 15, keeps the top 10 of
// the 23 mantissa bits and rounds using the 13 it drops. Example: 1.0f is 0x3F800000, so the
// exponent is 127, e is 15 and the mantissa is 0, giving 0x3C00.
uint16_t FloatToHalf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
    const uint32_t exponent = (bits >> 23) & 0xFFu;
    uint32_t mantissa = bits & 0x7FFFFFu;
    // Infinity stays infinity. A NaN keeps mantissa bit 0x200 set so that it is still a NaN after
    // the low bits are dropped.
    if (exponent == 0xFF)
        return static_cast<uint16_t>(sign | 0x7C00u | (mantissa ? 0x200u : 0u));
    const int e = static_cast<int>(exponent) - 127 + 15;
    // A rebiased exponent of 31 or more is past the largest finite half, so the result is infinity
    // with the same sign; 65536.0f gives e = 31.
    if (e >= 31)
        return static_cast<uint16_t>(sign | 0x7C00u);
    // Below the normal range the result is subnormal: the implicit leading one is restored and the
    // mantissa is shifted right by 14 - e. For 2^-15, e is 0 and the shift is 14, so 0x800000 >>
    // 14 gives 0x200, which is 512 units of 2^-24. Below e = -10 even the leading one shifts out,
    // leaving only the signed zero.
    if (e <= 0) {
        if (e < -10)
            return sign;
        mantissa |= 0x800000u;
        const int shift = 14 - e;
        uint32_t half = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1u);
        const uint32_t halfway = 1u << (shift - 1);
        // Rounds to nearest with ties to even: it rounds up when the dropped bits exceed half a
        // unit, or equal half a unit and the kept value is odd.
        if (rest > halfway || (rest == halfway && (half & 1u)))
            ++half;
        return static_cast<uint16_t>(sign | half);
    }
    uint32_t half = (static_cast<uint32_t>(e) << 10) | (mantissa >> 13);
    const uint32_t rest = mantissa & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u)))
        ++half;  // may carry into the exponent, up to infinity
    return static_cast<uint16_t>(sign | half);
}

// Each flag combination maps to one engine format, and the stride is the sum of the bytes MakeMesh
// writes for that id. Tangents with a lightmap take 12 position bytes, 8 bytes each for the
// normal, tangent and binormal halves, and 4 bytes for each coordinate pair, 44 in all.
bool VertexFormat(uint32_t flags, int32_t* vertexId, uint32_t* stride)
{
    const bool uv = (flags & kTexCoords) != 0;
    const bool normals = (flags & kNormals) != 0;
    const bool tangents = (flags & (kTangents | 0x08u)) != 0;
    const bool lightmap = (flags & kLightmap) != 0;
    int32_t id = -1;
    uint32_t size = 0;
    if (tangents) {
        id = lightmap ? 23 : 10;
        size = lightmap ? 44 : 40;
    } else if (normals) {
        // Only this branch refuses a combination; the tangent branch above accepts lightmap
        // coordinates without texture coordinates.
        if (lightmap && !uv)
            return false;
        id = lightmap ? 22 : 8;
        size = lightmap ? 28 : 24;
    } else if (uv && lightmap) {
        id = 5;
        size = 28;
    } else if (uv || lightmap) {
        id = 4;
        size = 20;
    } else {
        id = 0;
        size = 12;
    }
    if (vertexId)
        *vertexId = id;
    if (stride)
        *stride = size;
    return true;
}

// Checks every source array before touching out, so a refused mesh leaves out as it was. It then
// encodes each vertex into out.vertices and computes the box.
bool MakeMesh(uint32_t flags, const Vertices& v, const std::vector<uint32_t>& indices, Mesh& out, std::string* error)
{
    int32_t id = -1;
    uint32_t stride = 0;
    auto fail = [&](const std::string& text) {
        if (error)
            *error = text;
        return false;
    };
    if (!VertexFormat(flags, &id, &stride))
        return fail("Invalid vertex format in static mesh, lightmap with no uv.");
    if (v.positions.empty() || v.positions.size() % 3 != 0)
        return fail("positions must be three floats a vertex");
    const size_t count = v.positions.size() / 3;
    // The largest stride here is 44, which is below 64, so this bound keeps both count * stride
    // and the vertex count within 32 bits.
    if (count > std::numeric_limits<uint32_t>::max() / 64)
        return fail("too many vertices");
    const bool uv = (flags & kTexCoords) != 0;
    const bool normals = (flags & kNormals) != 0;
    const bool tangents = (flags & (kTangents | 0x08u)) != 0;
    const bool lightmap = (flags & kLightmap) != 0;
    if ((uv && v.uv0.size() != count * 2) || (lightmap && v.uv1.size() != count * 2) ||
        ((normals || tangents) && v.normals.size() != count * 3) || (tangents && v.tangents.size() != count * 4))
        return fail("the vertex arrays do not match the vertex flags");
    if (indices.empty() || indices.size() % 3 != 0)
        return fail("indices must make whole triangles");
    // Every index must name an existing vertex. Since at least one vertex is guaranteed above, the
    // box loop below always sees at least one position.
    for (uint32_t index : indices)
        if (index >= count)
            return fail("an index is past the vertices");

    out.vertexFlags = flags;
    out.vertexCount = static_cast<uint32_t>(count);
    out.indices = indices;
    out.vertices.clear();
    out.vertices.reserve(count * stride);
    // Stands in for coordinate sets that are absent, so ids 8 and 10 get zero halves where no uv0
    // was given.
    const float zero[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < count; ++i) {
        const float* p = &v.positions[3 * i];
        const float* t0 = uv ? &v.uv0[2 * i] : zero;
        const float* t1 = lightmap ? &v.uv1[2 * i] : zero;
        Floats(out.vertices, p, 3);
        // The branches mirror VertexFormat: ids 4 and 5 write coordinates as floats, id 0 writes
        // the position alone, and every other id writes a half-precision normal, an optional
        // tangent frame and the coordinates.
        if (id == 4) {
            Floats(out.vertices, uv ? t0 : t1, 2);
        } else if (id == 5) {
            Floats(out.vertices, t0, 2);
            Floats(out.vertices, t1, 2);
        } else if (id != 0) {
            const float* n = &v.normals[3 * i];
            const float normal[4] = {n[0], n[1], n[2], 0.0f};
            Halves(out.vertices, normal, 4);
            if (tangents) {
                const float* t = &v.tangents[4 * i];
                // Only the sign of w is used: a negative w gives a handedness of -1 and any other
                // value gives +1. The binormal is the cross product n x t times that sign.
                const float w = t[3] < 0.0f ? -1.0f : 1.0f;
                const float tangent[4] = {t[0], t[1], t[2], 0.0f};
                const float binormal[4] = {w * (n[1] * t[2] - n[2] * t[1]), w * (n[2] * t[0] - n[0] * t[2]),
                                           w * (n[0] * t[1] - n[1] * t[0]), 0.0f};
                Halves(out.vertices, tangent, 4);
                Halves(out.vertices, binormal, 4);
            }
            Halves(out.vertices, t0, 2);
            if (lightmap)
                Halves(out.vertices, t1, 2);
        }
    }
    // Starting from the largest and the most negative finite floats lets the first vertex set both
    // ends on every axis.
    for (int axis = 0; axis < 3; ++axis) {
        out.boxMin[axis] = std::numeric_limits<float>::max();
        out.boxMax[axis] = -std::numeric_limits<float>::max();
    }
    for (size_t i = 0; i < count; ++i)
        for (int axis = 0; axis < 3; ++axis) {
            out.boxMin[axis] = std::min(out.boxMin[axis], v.positions[3 * i + axis]);
            out.boxMax[axis] = std::max(out.boxMax[axis], v.positions[3 * i + axis]);
        }
    return true;
}

// Allocates the header and record area zeroed, so fields can be written in place, then appends
// each texture's blocks. Example: two textures put the data start at Align16(16 + 40) = 64, with
// the records at 24 and 40.
std::vector<uint8_t> WriteTextureList(const Model& model)
{
    const size_t count = model.textures.size();
    const size_t table = 16;
    size_t data = Align16(table + 20 * count);
    std::vector<uint8_t> out(data, 0);
    std::memcpy(out.data(), "BVENVIBF", 8);
    PutU32(out, 8, static_cast<uint32_t>(table));
    PutU32(out, 12, static_cast<uint32_t>(count));
    for (size_t i = 0; i < count; ++i) {
        const Texture& t = model.textures[i];
        const size_t record = table + 4 * count + 16 * i;
        PutU16(out, record + 4, t.dxt1 ? 1 : 5);
        PutU16(out, record + 6, static_cast<uint16_t>(t.channelId));
        PutU16(out, record + 8, static_cast<uint16_t>(t.width));
        PutU16(out, record + 10, static_cast<uint16_t>(t.height));
        // The record takes the current file size, which is where this texture's blocks are about
        // to go. Each start is 16-aligned because the previous texture was padded at the end of
        // the loop.
        PutU32(out, record + 12, static_cast<uint32_t>(out.size()));
        out.insert(out.end(), t.blocks.begin(), t.blocks.end());
        out.resize(Align16(out.size()), 0);
    }
    return out;
}

// Reserves the 28-byte header and the 100-byte mesh records, appends the name and the data areas,
// and fills the records last, once every size is known. Example: two meshes put the name at 228;
// the name "lvl" with its NUL ends at 232 and is padded to 240, which becomes the start of the
// vertex area.
std::vector<uint8_t> WriteModelFile(const Model& model)
{
    const size_t count = model.meshes.size();
    const size_t nameAt = 28 + 100 * count;
    std::vector<uint8_t> out(nameAt, 0);
    std::memcpy(out.data(), "BVENVMDL", 8);
    PutU32(out, 8, 1);
    PutU32(out, 12, static_cast<uint32_t>(count));
    PutU32(out, 16, static_cast<uint32_t>(nameAt));
    out.insert(out.end(), model.name.begin(), model.name.end());
    out.push_back(0);
    out.resize(Align16(out.size()), 0);
    PutU32(out, 20, static_cast<uint32_t>(out.size()));
    for (const Mesh& mesh : model.meshes)
        out.insert(out.end(), mesh.vertices.begin(), mesh.vertices.end());
    // The index area starts 16-aligned after the padded vertex area; its own end is not padded.
    out.resize(Align16(out.size()), 0);
    PutU32(out, 24, static_cast<uint32_t>(out.size()));
    for (const Mesh& mesh : model.meshes)
        for (uint32_t index : mesh.indices) {
            const size_t at = out.size();
            out.resize(at + 4);
            PutU32(out, at, index);
        }
    for (size_t m = 0; m < count; ++m) {
        const Mesh& mesh = model.meshes[m];
        // Only these record fields are set; the rest of each 100-byte record stays zero from the
        // first allocation.
        const size_t record = 28 + 100 * m;
        PutU32(out, record + 12, mesh.vertexFlags);
        PutU32(out, record + 20, static_cast<uint32_t>(mesh.indices.size()));
        PutU32(out, record + 24, mesh.vertexCount);
        for (int axis = 0; axis < 3; ++axis) {
            PutF32(out, record + 40 + 4 * axis, mesh.boxMin[axis]);
            PutF32(out, record + 52 + 4 * axis, mesh.boxMax[axis]);
        }
    }
    return out;
}

}  // namespace bvenvmesh
