// Shader data blocks: reading (with every check) and writing.
#include "d3d9/D3D9ShaderData.h"

#include <cstring>

namespace d3d9 {

namespace {

uint16_t Get16(const uint8_t* p)
{
    // Reads little-endian: the bytes 0x34, 0x12 give 0x1234. Put16 writes the same order back.
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void Put16(std::vector<uint8_t>* out, uint16_t value)
{
    out->push_back(static_cast<uint8_t>(value));
    out->push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A name must fit the fixed name field with room left for a zero terminator, which ReadShaderData
// demands. Digits are allowed only after the first character, so "c0" passes and "0c" fails.
bool IsIdentifier(const std::string& name)
{
    if (name.empty() || name.size() >= kShaderConstantNameSize)
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0))
            return false;
    }
    return true;
}

// Accepts printable ASCII plus newline, carriage return and tab. A zero byte fails, so the source
// can hold no early terminator.
bool IsSourceText(const char* text, uint32_t size)
{
    for (uint32_t i = 0; i < size; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 || c > 0x7E) && c != '\n' && c != '\r' && c != '\t')
            return false;
    }
    return true;
}

// Always returns false, so callers can write return Fail(...). The error pointer may be null when
// only the result matters.
bool Fail(std::string* error, const std::string& reason)
{
    if (error)
        *error = reason;
    return false;
}

// Checks the constant table against the stage's limits.
bool CheckConstants(ShaderStage stage, const std::vector<ShaderConstant>& constants, std::string* error)
{
    if (constants.size() > kMaxShaderConstants)
        return Fail(error, "too many constants");
    for (size_t i = 0; i < constants.size(); ++i) {
        const ShaderConstant& c = constants[i];
        // Rejects any set past the sampler set before ShaderRegisterLimit is asked about it.
        if (c.set > kRegisterSet_Sampler)
            return Fail(error, "constant " + c.name + ": unknown register set");
        if (!IsIdentifier(c.name))
            return Fail(error, "constant " + std::to_string(i) + ": name is not an identifier");
        uint32_t limit = ShaderRegisterLimit(stage, c.set);
        // The sum is formed in 32 bits, so first 65535 with count 1 gives 65536 and fails rather
        // than wrapping. The pixel stage's bool limit is 0, so any bool constant in a pixel shader
        // fails here.
        if (c.count == 0 || static_cast<uint32_t>(c.first) + c.count > limit)
            return Fail(error, "constant " + c.name + ": registers outside the stage's " + std::to_string(limit));
        // Each constant is compared only with earlier ones, so each pair is checked once. Two
        // ranges overlap when each starts before the other ends: first 4 with count 3 covers 4..6,
        // and first 6 with count 2 covers 6..7, so 4 < 8 and 6 < 7 and both use register 6.
        for (size_t j = 0; j < i; ++j) {
            const ShaderConstant& o = constants[j];
            if (o.name == c.name)
                return Fail(error, "constant " + c.name + " given twice");
            if (o.set == c.set && c.first < o.first + o.count && o.first < c.first + c.count)
                return Fail(error, "constants " + o.name + " and " + c.name + " share a register");
        }
    }
    return true;
}

}  // namespace

// The float4 limits equal the sizes of the vec4 arrays the preludes declare, 392 for vertex and
// 224 for pixel.
uint32_t ShaderRegisterLimit(ShaderStage stage, ShaderRegisterSet set)
{
    bool vertex = stage == kShaderStage_Vertex;
    switch (set) {
    case kRegisterSet_Float4: return vertex ? 392u : 224u;
    case kRegisterSet_Bool: return vertex ? 16u : 0u;
    case kRegisterSet_Sampler: return vertex ? 4u : 16u;
    default: return 0;
    }
}

bool ReadShaderData(const void* data, size_t size, ShaderDataView* out, std::string* error)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (!bytes || size < kShaderDataHeaderSize)
        return Fail(error, "shorter than its header");
    // The header holds the magic at byte 0, the 16-bit version at 4, the stage at 6, a zero byte
    // at 7, the constant count at 8 and the source size at 12.
    if (Get32(bytes) != kShaderDataMagic)
        return Fail(error, "not shader data");
    if (Get16(bytes + 4) != kShaderDataVersion)
        return Fail(error, "unknown version");
    uint8_t stage = bytes[6];
    if (stage > kShaderStage_Pixel || bytes[7] != 0)
        return Fail(error, "unknown stage");
    uint32_t count = Get32(bytes + 8);
    uint32_t sourceSize = Get32(bytes + 12);
    // Both counts are bounded before they are used in the size sum below.
    if (count > kMaxShaderConstants)
        return Fail(error, "too many constants");
    if (sourceSize == 0 || sourceSize > kMaxShaderSourceSize)
        return Fail(error, "source size out of range");
    // Computed in 64 bits so a large count cannot wrap. The block must be exactly header, records
    // and source with nothing after: 2 constants and 100 source bytes need the header size, two
    // record sizes and 100 bytes.
    uint64_t expected = kShaderDataHeaderSize + static_cast<uint64_t>(count) * kShaderConstantRecordSize + sourceSize;
    if (expected != size)
        return Fail(error, "size does not match its header");

    ShaderDataView view;
    view.stage = static_cast<ShaderStage>(stage);
    const uint8_t* record = bytes + kShaderDataHeaderSize;
    // Each record holds the register set at byte 0, a zero byte at 1, the first register at 2, the
    // count at 4, zero at 6 and the name field from 8.
    for (uint32_t i = 0; i < count; ++i, record += kShaderConstantRecordSize) {
        const char* name = reinterpret_cast<const char*>(record + 8);
        // strnlen stays inside the field, and a name that fills the field without a zero byte is
        // refused.
        size_t length = strnlen(name, kShaderConstantNameSize);
        if (length == kShaderConstantNameSize)
            return Fail(error, "constant " + std::to_string(i) + ": name not terminated");
        // Bytes after the terminator must be zero, the same padding WriteShaderData produces, so a
        // valid block has one encoding.
        for (size_t k = length; k < kShaderConstantNameSize; ++k)
            if (name[k] != 0)
                return Fail(error, "constant " + std::to_string(i) + ": name not zero-padded");
        if (record[1] != 0 || Get16(record + 6) != 0)
            return Fail(error, "constant " + std::to_string(i) + ": reserved bytes set");
        ShaderConstant constant;
        constant.set = static_cast<ShaderRegisterSet>(record[0]);
        constant.first = Get16(record + 2);
        constant.count = Get16(record + 4);
        constant.name.assign(name, length);
        view.constants.push_back(constant);
    }
    // Set, name, ranges and duplicates are checked only after all records are read, by the same
    // rules WriteShaderData applies.
    if (!CheckConstants(view.stage, view.constants, error))
        return false;
    // source points into the caller's data, not a copy, so that data must outlive the view. It has
    // no zero terminator and is bounded only by sourceSize.
    view.source = reinterpret_cast<const char*>(record);
    view.sourceSize = sourceSize;
    if (!IsSourceText(view.source, sourceSize))
        return Fail(error, "source is not text");
    // With out null, the call only validates.
    if (out)
        *out = std::move(view);
    return true;
}

// Runs the checks ReadShaderData applies before writing anything, so its output reads back. *out
// is left as it was on failure.
bool WriteShaderData(ShaderStage stage, const std::string& source, const std::vector<ShaderConstant>& constants,
                     std::vector<uint8_t>* out, std::string* error)
{
    if (stage > kShaderStage_Pixel)
        return Fail(error, "unknown stage");
    if (source.empty() || source.size() > kMaxShaderSourceSize)
        return Fail(error, "source size out of range");
    // The cast comes after the size bound above.
    if (!IsSourceText(source.data(), static_cast<uint32_t>(source.size())))
        return Fail(error, "source is not text");
    if (!CheckConstants(stage, constants, error))
        return false;
    std::vector<uint8_t> block;
    Put32(&block, kShaderDataMagic);
    Put16(&block, kShaderDataVersion);
    block.push_back(stage);
    block.push_back(0);
    Put32(&block, static_cast<uint32_t>(constants.size()));
    Put32(&block, static_cast<uint32_t>(source.size()));
    for (const ShaderConstant& c : constants) {
        block.push_back(c.set);
        block.push_back(0);
        Put16(&block, c.first);
        Put16(&block, c.count);
        Put16(&block, 0);
        // resize zero-fills the name field, and memcpy copies the name without its terminator.
        // IsIdentifier kept the name shorter than the field, so at least one zero byte follows it.
        size_t at = block.size();
        block.resize(at + kShaderConstantNameSize, 0);
        std::memcpy(&block[at], c.name.data(), c.name.size());
    }
    // The source follows the last record with no terminator; its length is carried in the header.
    block.insert(block.end(), source.begin(), source.end());
    if (out)
        *out = std::move(block);
    return true;
}

}  // namespace d3d9
