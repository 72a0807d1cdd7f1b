// Writes environment meshes as the engine reads them (render/qmEnvMeshFileMaster.h):
// a texture list "NAME.ibf" and a model file "NAME.qmmdl".
//
// Layout as written:
//   .ibf    "BVENVIBF", u32 T = 16, u32 N; at T, N zero words; N texture
//           records (u32 0, u16 compression 1 DXT1 / 5 DXT5, s16 channel id,
//           s16 width, s16 height, u32 pixel data offset); then the pixel data
//           of each texture, one level, 16-byte aligned.
//   .qmmdl  "BVENVMDL", u32 1 (version), u32 M, u32 name offset, u32 vertex
//           area V, u32 index area I; M mesh records of 100 bytes (the fields
//           the engine reads, the rest zero); the model name; the vertex data
//           of every mesh, in record order, at V; the 32-bit indices of every
//           mesh, in record order, at I (areas 16-byte aligned).
// Several meshes: each mesh's vertices follow the previous mesh's in the
// vertex area and its indices follow the previous mesh's in the index area,
// so the engine finds each mesh's data by adding up the sizes before it.
// Indices count from the mesh's own first vertex.
//
// Vertices are encoded by the format the mesh's vertex flags select:
// positions as three floats; in the rigid mesh formats (ids 8, 10, 22, 23)
// normals, tangents and binormals as four halves and texture coordinates as
// two halves; in ids 4 and 5 texture coordinates as floats.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace bvenvmesh {

enum VertexFlags : uint32_t {
    kNormals = 0x04,
    kTangents = 0x10,
    kTexCoords = 0x20,
    kLightmap = 0x40,
};

// The engine's channel ids of the two textures the writer makes.
constexpr int32_t kChannelDiffuse = 0x2;
constexpr int32_t kChannelGlow = 0x800;

struct Texture {
    int32_t channelId = kChannelDiffuse;  // stored as 16 bits
    uint32_t width = 0;
    uint32_t height = 0;
    bool dxt1 = true;             // else DXT5
    std::vector<uint8_t> blocks;  // the encoded level
};

// One mesh's vertices before encoding (per vertex: 3 positions, 3 normals, 4
// tangents (xyz, handedness w), 2 + 2 texture coordinates). Only the arrays
// the flags name are read.
struct Vertices {
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> tangents;
    std::vector<float> uv0;
    std::vector<float> uv1;
};

struct Mesh {
    uint32_t vertexFlags = 0;
    uint32_t vertexCount = 0;
    std::vector<uint8_t> vertices;  // vertexCount x the format's stride
    std::vector<uint32_t> indices;
    std::array<float, 3> boxMin = {0, 0, 0};
    std::array<float, 3> boxMax = {0, 0, 0};
};

struct Model {
    std::string name;
    std::vector<Texture> textures;
    std::vector<Mesh> meshes;
};

// The engine's vertex format of the flags: id and stride; false for the
// combination the engine refuses (normals and lightmap coordinates without
// texture coordinates).
bool VertexFormat(uint32_t flags, int32_t* vertexId, uint32_t* stride);

// A mesh from its vertices: encodes them by the flags' format and computes
// the box. False with a message when the arrays do not match the flags.
bool MakeMesh(uint32_t flags, const Vertices& vertices, const std::vector<uint32_t>& indices, Mesh& out,
              std::string* error);

// The IEEE half of a float (round to nearest even; overflow to infinity).
uint16_t FloatToHalf(float value);

std::vector<uint8_t> WriteTextureList(const Model& model);
std::vector<uint8_t> WriteModelFile(const Model& model);

}  // namespace bvenvmesh
