#include "desc/DescWriter.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/qmHash.h"
#include "base/qmLittleEndian.h"
#include "framework/qmEntityDesc.h"

namespace bvdesc {

namespace {

enum Kind { kF32, kS32, kU32, kU8, kStr };

struct Field {
    const char* name;
    u32 offset;
    Kind kind;
    u32 count;  // values, or the byte size of a string
};

// Parts shared by the class chains.
const Field kEntityFields[] = {
    {"position", offsetof(qmEntityDesc, position), kF32, 3},
    {"scale", offsetof(qmEntityDesc, scale), kF32, 3},
    {"orientation", offsetof(qmEntityDesc, orientation), kF32, 4},
    {"name", offsetof(qmEntityDesc, name), kStr, 32},
};
const Field kFrEntityFields[] = {
    {"radius", offsetof(frEntityDesc, radius), kF32, 1},
    {"groove", offsetof(frEntityDesc, grooveIndex), kS32, 1},
};
const Field kLightFields[] = {
    {"group_flags", offsetof(frLightDesc, groupFlags), kU8, 4},
    {"colour", offsetof(frLightDesc, colour), kF32, 3},
};
const Field kPointLightFields[] = {
    {"pulse_period", offsetof(frPointLightDesc, pulsePeriod), kF32, 1},
    {"min_intensity", offsetof(frPointLightDesc, minIntensity), kF32, 1},
    {"max_intensity", offsetof(frPointLightDesc, maxIntensity), kF32, 1},
    {"pulse_time", offsetof(frPointLightDesc, pulseTime), kF32, 1},
};
const Field kAmbientFields[] = {
    {"colour", offsetof(frAmbientLightDesc, colour), kF32, 3},
};
const Field kLightManagerFields[] = {
    {"ambient", offsetof(frLightManagerDesc, ambient), kF32, 3},
    {"extra", offsetof(frLightManagerDesc, extra), kF32, 1},
};
const Field kScriptFields[] = {
    {"trigger", offsetof(frScriptDesc, triggerKind), kU32, 1},
    {"script", offsetof(frScriptDesc, scriptName), kStr, 64},
    {"exit_script", offsetof(frScriptDesc, exitScriptName), kStr, 64},
};
const Field kBgMeshFields[] = {
    {"static", offsetof(frBgMeshDesc, isStatic), kU8, 1},
    {"group_flags", offsetof(frBgMeshDesc, groupFlags), kU8, 4},
    {"tint_alpha", offsetof(frBgMeshDesc, tintAlphaOn), kU8, 1},
    {"draw_flag", offsetof(frBgMeshDesc, drawFlagSwitch), kU8, 1},
    {"spare", offsetof(frBgMeshDesc, spare), kU8, 1},
    {"depth_of_field", offsetof(frBgMeshDesc, depthOfField), kF32, 1},
    {"tint", offsetof(frBgMeshDesc, tint), kF32, 3},
    {"scroll_velocity", offsetof(frBgMeshDesc, scrollVelocity), kF32, 2},
    {"shading_value", offsetof(frBgMeshDesc, shadingValue), kF32, 1},
    {"shading_index", offsetof(frBgMeshDesc, shadingIndex), kU32, 1},
    {"mesh", offsetof(frBgMeshDesc, meshName), kStr, 32},
};
const Field kScrollMeshFields[] = {
    {"unused", offsetof(frBgScrollMeshDesc, unused), kU32, 1},
    {"min_x", offsetof(frBgScrollMeshDesc, minX), kF32, 1},
    {"max_x", offsetof(frBgScrollMeshDesc, maxX), kF32, 1},
    {"speed", offsetof(frBgScrollMeshDesc, speed), kF32, 1},
    {"mesh", offsetof(frBgScrollMeshDesc, meshName), kStr, 32},
};
const Field kSkyDomeFields[] = {
    {"layer0_rates", offsetof(frSkyDomeDesc, rates[0]), kF32, 3},
    {"layer1_rates", offsetof(frSkyDomeDesc, rates[1]), kF32, 3},
    {"layer2_rates", offsetof(frSkyDomeDesc, rates[2]), kF32, 3},
    {"layer3_rates", offsetof(frSkyDomeDesc, rates[3]), kF32, 3},
    {"layer0_name", offsetof(frSkyDomeDesc, layerNames[0]), kStr, 64},
    {"layer1_name", offsetof(frSkyDomeDesc, layerNames[1]), kStr, 64},
    {"layer2_name", offsetof(frSkyDomeDesc, layerNames[2]), kStr, 64},
    {"layer3_name", offsetof(frSkyDomeDesc, layerNames[3]), kStr, 64},
};

struct FieldSet {
    const Field* fields;
    u32 count;
};

template <size_t N>
FieldSet Set(const Field (&fields)[N])
{
    return FieldSet{fields, static_cast<u32>(N)};
}

// The parts of a type's class chain, base first.
std::vector<FieldSet> ChainOf(s32 typeId)
{
    std::vector<FieldSet> chain;
    const u32 size = qmGetEngineDescSize(typeId);
    if (size >= sizeof(qmEntityDesc))
        chain.push_back(Set(kEntityFields));
    if (size >= sizeof(frEntityDesc))
        chain.push_back(Set(kFrEntityFields));
    switch (typeId) {
    case ENTITYTYPE_FRLINELIGHT:
    case ENTITYTYPE_FRSPOTLIGHT:
    case ENTITYTYPE_FRKEYLIGHT:
    case ENTITYTYPE_FRFILLLIGHT:
    case ENTITYTYPE_FRPLANARLIGHT:
        chain.push_back(Set(kLightFields));
        break;
    case ENTITYTYPE_FRPOINTLIGHT:
        chain.push_back(Set(kLightFields));
        chain.push_back(Set(kPointLightFields));
        break;
    case ENTITYTYPE_FRAMBIENTLIGHT:
        chain.push_back(Set(kAmbientFields));
        break;
    case ENTITYTYPE_FRLIGHTMANAGER:
        chain.push_back(Set(kLightManagerFields));
        break;
    case ENTITYTYPE_FRSCRIPT:
        chain.push_back(Set(kScriptFields));
        break;
    case ENTITYTYPE_FRBGMESH:
        chain.push_back(Set(kBgMeshFields));
        break;
    case ENTITYTYPE_FRBGSCROLLMESH:
        chain.push_back(Set(kScrollMeshFields));
        break;
    case ENTITYTYPE_FRSKYDOME:
        chain.push_back(Set(kSkyDomeFields));
        break;
    default:
        break;
    }
    return chain;
}

bool ParseNumber(const std::string& text, Kind kind, u8* out, std::string& error)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    if (kind == kF32) {
        const double value = strtod(begin, &end);
        if (end == begin || *end || errno || !std::isfinite(value) || std::fabs(value) > std::numeric_limits<f32>::max()) {
            error = "bad float \"" + text + "\"";
            return false;
        }
        const f32 f = static_cast<f32>(value);
        memcpy(out, &f, 4);
        return true;
    }
    const long long value = strtoll(begin, &end, 0);
    if (end == begin || *end || errno) {
        error = "bad integer \"" + text + "\"";
        return false;
    }
    if (kind == kS32) {
        if (value < INT32_MIN || value > INT32_MAX) {
            error = "integer out of range \"" + text + "\"";
            return false;
        }
        const s32 v = static_cast<s32>(value);
        memcpy(out, &v, 4);
    } else if (kind == kU32) {
        if (value < 0 || value > static_cast<long long>(UINT32_MAX)) {
            error = "integer out of range \"" + text + "\"";
            return false;
        }
        const u32 v = static_cast<u32>(value);
        memcpy(out, &v, 4);
    } else {
        if (value < 0 || value > 255) {
            error = "byte out of range \"" + text + "\"";
            return false;
        }
        *out = static_cast<u8>(value);
    }
    return true;
}

// Writes values of kind at offset; count values (or a string of count
// bytes, terminator included).
bool Write(std::vector<u8>& bytes, u32 offset, Kind kind, u32 count, const std::vector<std::string>& values,
           std::string& error)
{
    const u32 width = kind == kStr ? count : (kind == kU8 ? 1 : 4) * count;
    if (offset > bytes.size() || width > bytes.size() - offset) {
        error = "field past the end of the record";
        return false;
    }
    if (kind == kStr) {
        if (values.size() != 1) {
            error = "expected one string";
            return false;
        }
        if (values[0].size() >= count || values[0].find('\0') != std::string::npos) {
            error = "string \"" + values[0] + "\" does not fit in " + std::to_string(count) + " bytes with its terminator";
            return false;
        }
        memset(bytes.data() + offset, 0, count);
        memcpy(bytes.data() + offset, values[0].data(), values[0].size());
        return true;
    }
    if (values.size() != count) {
        error = "expected " + std::to_string(count) + " value(s), got " + std::to_string(values.size());
        return false;
    }
    const u32 step = kind == kU8 ? 1 : 4;
    for (u32 i = 0; i < count; ++i)
        if (!ParseNumber(values[i], kind, bytes.data() + offset + i * step, error))
            return false;
    return true;
}

// Splits a line into words; "quoted text" is one word (\" and \\ escape).
bool SplitWords(const std::string& line, std::vector<std::string>& words, std::string& error)
{
    words.clear();
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        if (i >= line.size())
            break;
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                const bool hexByte = c == '\\' && i + 2 < line.size() && line[i] == 'x' &&
                                     isxdigit(static_cast<unsigned char>(line[i + 1])) &&
                                     isxdigit(static_cast<unsigned char>(line[i + 2]));
                if (hexByte) {
                    word += static_cast<char>(strtol(line.substr(i + 1, 2).c_str(), nullptr, 16));
                    i += 3;
                } else if (c == '\\' && i < line.size()) {
                    word += line[i++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    word += c;
                }
            }
            if (!closed) {
                error = "unterminated string";
                return false;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                word += line[i++];
        }
        words.push_back(word);
    }
    return true;
}

bool ParseKind(const std::string& text, Kind& kind)
{
    static const struct {
        const char* name;
        Kind kind;
    } kinds[] = {{"f32", kF32}, {"s32", kS32}, {"u32", kU32}, {"u8", kU8}, {"str", kStr}};
    for (const auto& k : kinds)
        if (text == k.name) {
            kind = k.kind;
            return true;
        }
    return false;
}

const u32 kMaxRecordSize = 64 * 1024;

}  // namespace

bool BeginRecord(s32 typeId, DescRecord& out, std::string& error)
{
    const u32 size = qmGetEngineDescSize(typeId);
    out = DescRecord();
    out.typeId = typeId;
    if (typeId >= 0 && typeId < ENTITYTYPE_ENGINE_COUNT && size == 0) {
        error = std::string(qmGetEngineTypeName(typeId)) + " is not built from a description";
        return false;
    }
    // Game types start with the frEntity part; "size" grows them.
    out.bytes.assign(size ? size : sizeof(frEntityDesc), 0);
    qmEntityDesc entity = {};
    entity.scale[0] = entity.scale[1] = entity.scale[2] = 1.0f;
    entity.orientation[0] = 1.0f;
    memcpy(out.bytes.data(), &entity, sizeof(entity));
    if (out.bytes.size() >= sizeof(frEntityDesc)) {
        const f32 radius = 1.0f;
        const s32 groove = -1;
        memcpy(out.bytes.data() + offsetof(frEntityDesc, radius), &radius, 4);
        memcpy(out.bytes.data() + offsetof(frEntityDesc, grooveIndex), &groove, 4);
    }
    return true;
}

bool SetField(DescRecord& record, const std::string& field, const std::vector<std::string>& values,
              std::string& error)
{
    s32 chainType = record.typeId;
    if (chainType < 0 || chainType >= ENTITYTYPE_ENGINE_COUNT)
        chainType = ENTITYTYPE_FRENTITY;  // game types: the frEntity part by name
    for (const FieldSet& set : ChainOf(chainType))
        for (u32 i = 0; i < set.count; ++i)
            if (field == set.fields[i].name) {
                const Field& f = set.fields[i];
                if (!Write(record.bytes, f.offset, f.kind, f.count, values, error)) {
                    error = field + ": " + error;
                    return false;
                }
                return true;
            }
    error = "unknown field \"" + field + "\"";
    return false;
}

std::vector<std::string> FieldNames(s32 typeId)
{
    std::vector<std::string> names;
    for (const FieldSet& set : ChainOf(typeId))
        for (u32 i = 0; i < set.count; ++i)
            names.push_back(set.fields[i].name);
    return names;
}

bool ParseDescText(const std::string& text, std::vector<DescRecord>& out, std::string& error)
{
    out.clear();
    DescRecord* current = nullptr;
    int lineNumber = 0;
    size_t position = 0;
    std::vector<std::string> words;
    while (position <= text.size()) {
        size_t end = text.find('\n', position);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(position, end - position);
        position = end + 1;
        ++lineNumber;
        std::string lineError;
        auto fail = [&](const std::string& message) {
            error = "line " + std::to_string(lineNumber) + ": " + message;
            return false;
        };
        if (!SplitWords(line, words, lineError))
            return fail(lineError);
        if (words.empty() || words[0][0] == '#')
            continue;
        const std::string key = words[0];
        const std::vector<std::string> values(words.begin() + 1, words.end());
        if (key == "entity") {
            if (values.size() != 1)
                return fail("entity takes a class name or a type id");
            s32 typeId = qmFindEngineType(values[0].c_str());
            if (typeId < 0) {
                char* endp = nullptr;
                errno = 0;
                const long number = strtol(values[0].c_str(), &endp, 10);
                if (endp == values[0].c_str() || *endp || errno || number < 0)
                    return fail("unknown entity class \"" + values[0] + "\"");
                if (number > static_cast<long>(QM_MAX_ENTITY_TYPE))
                    return fail("type ids run from 0 to " + std::to_string(QM_MAX_ENTITY_TYPE));
                typeId = static_cast<s32>(number);
            }
            out.emplace_back();
            current = &out.back();
            if (!BeginRecord(typeId, *current, lineError))
                return fail(lineError);
            current->line = lineNumber;
            continue;
        }
        if (!current)
            return fail("\"" + key + "\" before the first entity");
        if (key == "template" || key == "template_hash") {
            if (values.size() != 1)
                return fail(key + " takes one value");
            if (key == "template") {
                current->templateHash = qmHash(values[0].data(), values[0].size(), QM_NAME_HASH_SEED);
            } else {
                char* endp = nullptr;
                errno = 0;
                const unsigned long long hash = strtoull(values[0].c_str(), &endp, 0);
                if (endp == values[0].c_str() || *endp || errno || values[0][0] == '-' || hash > UINT32_MAX)
                    return fail("template_hash takes a 32-bit number");
                current->templateHash = static_cast<u32>(hash);
            }
            current->hasTemplate = true;
            continue;
        }
        if (key == "size") {
            if (values.size() != 1)
                return fail("size takes one value");
            char* endp = nullptr;
            errno = 0;
            const long size = strtol(values[0].c_str(), &endp, 0);
            if (endp == values[0].c_str() || *endp || errno || size < (long)current->bytes.size() ||
                size > (long)kMaxRecordSize)
                return fail("size must be at least the class's description and at most " +
                            std::to_string(kMaxRecordSize));
            current->bytes.resize(static_cast<size_t>(size), 0);
            continue;
        }
        if (key[0] == '@') {
            char* endp = nullptr;
            errno = 0;
            const long offset = strtol(key.c_str() + 1, &endp, 0);
            Kind kind;
            if (endp == key.c_str() + 1 || *endp || errno || offset < 0 || values.empty() || !ParseKind(values[0], kind))
                return fail("raw fields are @OFFSET f32|s32|u32|u8|str ...");
            if (offset > static_cast<long>(kMaxRecordSize))
                return fail("field past the end of the record");
            std::vector<std::string> rest(values.begin() + 1, values.end());
            u32 count = static_cast<u32>(rest.size());
            if (kind == kStr) {
                char* sizeEnd = nullptr;
                const long size = rest.empty() ? 0 : strtol(rest[0].c_str(), &sizeEnd, 0);
                if (rest.size() != 2 || *sizeEnd || size <= 0 || size > (long)kMaxRecordSize)
                    return fail("raw strings are @OFFSET str SIZE TEXT");
                count = static_cast<u32>(size);
                rest.erase(rest.begin());
            }
            if (!Write(current->bytes, static_cast<u32>(offset), kind, count, rest, lineError))
                return fail(lineError);
            continue;
        }
        if (!SetField(*current, key, values, lineError))
            return fail(lineError);
    }
    // A record the engine would refuse is not written.
    for (const DescRecord& record : out) {
        char problem[160];
        if (qmFindDescProblem(static_cast<u32>(record.typeId), record.bytes.data(),
                              static_cast<u32>(record.bytes.size()), problem, sizeof(problem))) {
            error = "line " + std::to_string(record.line) + ": the engine refuses this entity: " + problem;
            return false;
        }
    }
    return true;
}

std::vector<u8> PackRecords(const std::vector<DescRecord>& records, std::vector<u32>* offsets)
{
    std::vector<u8> packed;
    if (offsets)
        offsets->clear();
    for (const DescRecord& record : records) {
        if (offsets)
            offsets->push_back(static_cast<u32>(packed.size()));
        packed.insert(packed.end(), record.bytes.begin(), record.bytes.end());
        packed.resize((packed.size() + 3) & ~size_t(3), 0);
    }
    return packed;
}

namespace {

const u32 kTemplateFileHeader = 16;

void PutU32(std::vector<u8>& out, size_t at, u32 value) { memcpy(out.data() + at, &value, 4); }

std::string Quoted(const u8* text, size_t size)
{
    std::string out = "\"";
    for (size_t i = 0; i < size && text[i]; ++i) {
        const u8 c = text[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[5];
            snprintf(hex, sizeof(hex), "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void FormatField(std::string& out, const Field& field, const std::vector<u8>& bytes)
{
    if (field.offset + (field.kind == kStr ? field.count : (field.kind == kU8 ? 1 : 4) * field.count) > bytes.size())
        return;
    out += field.name;
    const u8* at = bytes.data() + field.offset;
    if (field.kind == kStr) {
        out += " " + Quoted(at, field.count) + "\n";
        return;
    }
    char text[32];
    for (u32 i = 0; i < field.count; ++i) {
        if (field.kind == kF32)
            snprintf(text, sizeof(text), " %.9g", static_cast<double>(qmReadF32(at + 4 * i)));
        else if (field.kind == kS32)
            snprintf(text, sizeof(text), " %d", static_cast<int>(static_cast<s32>(qmReadU32(at + 4 * i))));
        else if (field.kind == kU32)
            snprintf(text, sizeof(text), " %u", qmReadU32(at + 4 * i));
        else
            snprintf(text, sizeof(text), " %u", at[i]);
        out += text;
    }
    out += "\n";
}

}  // namespace

bool BuildTemplateFile(const std::vector<DescRecord>& records, std::vector<u8>& out, std::string& error)
{
    const size_t count = records.size();
    std::vector<u8> bytes(kTemplateFileHeader + 8 * count, 0);
    PutU32(bytes, 4, static_cast<u32>(count));
    PutU32(bytes, 8, kTemplateFileHeader);
    for (size_t i = 0; i < count; ++i) {
        const DescRecord& record = records[i];
        const std::string where = "the entity of line " + std::to_string(record.line);
        if (!record.hasTemplate) {
            error = where + " has no template name";
            return false;
        }
        for (size_t j = 0; j < i; ++j)
            if (records[j].templateHash == record.templateHash) {
                error = where + " has the template name (hash) of the entity of line " +
                        std::to_string(records[j].line);
                return false;
            }
        const size_t at = bytes.size();
        PutU32(bytes, kTemplateFileHeader + 8 * i, static_cast<u32>(at));
        bytes.resize(at + QM_TEMPLATE_PREFIX_SIZE, 0);
        PutU32(bytes, at, record.templateHash);
        PutU32(bytes, at + 4, static_cast<u32>(record.typeId));
        bytes.insert(bytes.end(), record.bytes.begin(), record.bytes.end());
    }
    out = bytes;
    return true;
}

bool ReadTemplateFile(const u8* data, size_t size, std::vector<DescRecord>& out, std::string& error)
{
    out.clear();
    if (!data || size < QM_TEMPLATE_HEADER_SIZE) {
        error = "a template file holds at least " + std::to_string(QM_TEMPLATE_HEADER_SIZE) + " bytes";
        return false;
    }
    const u32 count = qmReadU32(data + 4);
    const u32 table = qmReadU32(data + 8);
    if (static_cast<u64>(table) + 8ull * count > size) {
        error = "the table of " + std::to_string(count) + " templates does not fit the file";
        return false;
    }
    std::vector<u32> offsets(count);
    for (u32 i = 0; i < count; ++i) {
        offsets[i] = qmReadU32(data + table + 8 * i);
        if (static_cast<u64>(offsets[i]) + QM_TEMPLATE_PREFIX_SIZE > size) {
            error = "template " + std::to_string(i) + " lies outside the file";
            return false;
        }
    }
    std::vector<u32> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    for (u32 i = 0; i < count; ++i) {
        const u32 at = offsets[i];
        size_t end = size;
        const auto after = std::upper_bound(sorted.begin(), sorted.end(), at);
        if (after != sorted.end())
            end = *after;
        if (table > at && table < end)
            end = table;
        if (end < static_cast<size_t>(at) + QM_TEMPLATE_PREFIX_SIZE) {
            error = "template " + std::to_string(i) + " overlaps another one";
            return false;
        }
        DescRecord record;
        record.hasTemplate = true;
        record.templateHash = qmReadU32(data + at);
        const u32 typeId = qmReadU32(data + at + 4);
        if (typeId > QM_MAX_ENTITY_TYPE) {
            error = "template " + std::to_string(i) + " has no entity type";
            return false;
        }
        record.typeId = static_cast<s32>(typeId);
        const u8* desc = data + at + QM_TEMPLATE_PREFIX_SIZE;
        size_t length = end - at - QM_TEMPLATE_PREFIX_SIZE;
        if (typeId < ENTITYTYPE_ENGINE_COUNT) {
            const u32 own = qmGetEngineDescSize(record.typeId);
            if (own == 0 || own > length) {
                error = "template " + std::to_string(i) + " has no whole description of its type";
                return false;
            }
            length = own;
        }
        record.bytes.assign(desc, desc + length);
        out.push_back(std::move(record));
    }
    return true;
}

std::string FormatDescText(const std::vector<DescRecord>& records)
{
    std::string out;
    for (const DescRecord& record : records) {
        if (!out.empty())
            out += "\n";
        const bool engineType = record.typeId >= 0 && record.typeId < ENTITYTYPE_ENGINE_COUNT;
        const char* name = engineType ? qmGetEngineTypeName(record.typeId) : nullptr;
        out += "entity " + (name ? std::string(name) : std::to_string(record.typeId)) + "\n";
        if (record.hasTemplate) {
            char hash[32];
            snprintf(hash, sizeof(hash), "template_hash 0x%08X\n", record.templateHash);
            out += hash;
        }
        if (!engineType && record.bytes.size() > sizeof(frEntityDesc))
            out += "size " + std::to_string(record.bytes.size()) + "\n";
        for (const FieldSet& set : ChainOf(engineType ? record.typeId : ENTITYTYPE_FRENTITY))
            for (u32 i = 0; i < set.count; ++i)
                FormatField(out, set.fields[i], record.bytes);
        if (engineType)
            continue;
        // The game type's own part, 16 bytes a row.
        for (size_t at = sizeof(frEntityDesc); at < record.bytes.size(); at += 16) {
            const size_t row = std::min<size_t>(16, record.bytes.size() - at);
            if (std::all_of(record.bytes.begin() + at, record.bytes.begin() + at + row, [](u8 b) { return b == 0; }))
                continue;
            out += "@" + std::to_string(at) + " u8";
            for (size_t k = 0; k < row; ++k)
                out += " " + std::to_string(record.bytes[at + k]);
            out += "\n";
        }
    }
    return out;
}

}  // namespace bvdesc
