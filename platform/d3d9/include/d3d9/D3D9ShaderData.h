// Shader data: one vertex or pixel shader as this device takes it (the data
// of CreateVertexShader / CreatePixelShader and of a shader file), a GLSL body
// with its constant table. Plain bytes, independent of GL, so build tools
// write it with the same code the device reads it with.
//
// Layout (little-endian):
//   0   4   magic "GLSD"
//   4   2   version (1)
//   6   1   stage: 0 vertex, 1 pixel
//   7   1   0
//   8   4   constant count C (at most kMaxShaderConstants)
//   12  4   source size S in bytes (at most kMaxShaderSourceSize)
//   16  C x 40  constant records:
//       0  1  register set: 0 float4 (c), 1 bool (b), 2 sampler (s; vs in a vertex shader)
//       1  1  0
//       2  2  first register
//       4  2  register count (at least 1)
//       6  2  0
//       8  32 name: an identifier, zero-terminated and zero-padded
//   16 + 40 C   S bytes of GLSL: the body of the program's stage without a
//               #version line; the device puts its prelude (the version, the
//               constant blocks dx_VC / dx_PC, dx_VB, dx_ToGL) in front.
// The block is exactly 16 + 40 C + S bytes long.
//
// The body's conventions: vertex inputs at the attribute locations of their
// usage (d3d9::AttributeLocation), gl_Position = dx_ToGL(clip position),
// samplers named s0..s15 (vs0..vs3 in vertex shaders), the pixel shader's
// colour output named o_color.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace d3d9 {

enum ShaderStage : uint8_t { kShaderStage_Vertex = 0, kShaderStage_Pixel = 1 };
enum ShaderRegisterSet : uint8_t { kRegisterSet_Float4 = 0, kRegisterSet_Bool = 1, kRegisterSet_Sampler = 2 };

static const uint32_t kShaderDataMagic = 0x44534C47u;  // "GLSD"
static const uint16_t kShaderDataVersion = 1;
static const uint32_t kShaderDataHeaderSize = 16;
static const uint32_t kShaderConstantRecordSize = 40;
static const uint32_t kShaderConstantNameSize = 32;
static const uint32_t kMaxShaderConstants = 256;
static const uint32_t kMaxShaderSourceSize = 1u << 20;

struct ShaderConstant {
    ShaderRegisterSet set;
    uint16_t first;
    uint16_t count;
    std::string name;
};

struct ShaderDataView {
    ShaderStage stage;
    const char* source;  // inside the block, not terminated
    uint32_t sourceSize;
    std::vector<ShaderConstant> constants;
};

// Registers of a set in a stage: float4 392 (vertex) / 224 (pixel), bool 16
// (vertex) / 0 (pixel), samplers 4 (vertex) / 16 (pixel).
uint32_t ShaderRegisterLimit(ShaderStage stage, ShaderRegisterSet set);

// Checks a block whole (layout, sizes, names, register ranges inside the
// stage's limits, no two constants of a set sharing a register, a source of
// printable text) and describes it. False with the reason in *error.
bool ReadShaderData(const void* data, size_t size, ShaderDataView* out, std::string* error);

// Builds a block; false with the reason when ReadShaderData would refuse it.
bool WriteShaderData(ShaderStage stage, const std::string& source, const std::vector<ShaderConstant>& constants,
                     std::vector<uint8_t>* out, std::string* error);

}  // namespace d3d9
