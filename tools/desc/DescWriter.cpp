/*
 * Converts entity descriptions between a line-based text form and raw record bytes, and packs
 * records into a template file or reads them back. ParseDescText turns text into DescRecords:
 * entity lines start a record through BeginRecord, named fields go through SetField, and "@OFFSET"
 * rows write raw bytes. SetField looks field names up in the class chain that ChainOf builds from
 * the entity type table. Write and ParseNumber encode values for both named fields and raw rows.
 * FormatDescText writes records back as text that ParseDescText reads, using the same field tables
 * and start sizes so that names, sizes and uncovered bytes come back unchanged.
 */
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

// kW32 is a 32-bit slot that takes either an integer or a float; the other kinds are one fixed
// type each.
enum Kind { kF32, kS32, kU32, kU8, kStr, kW32 };

struct Field {
    const char* name;
    u32 offset;
    Kind kind;
    u32 count;  // values, or the byte size of a string
};

// Maps the engine's field kinds onto the local ones one to one.
Kind KindOf(qmDescFieldKind kind)
{
    switch (kind) {
    case kDescField_U8: return kU8;
    case kDescField_U32: return kU32;
    case kDescField_S32: return kS32;
    case kDescField_F32: return kF32;
    case kDescField_W32: return kW32;
    case kDescField_TEXT: return kStr;
    }
    return kU8;
}

// A type of the table that is not the engine's (named fields of its whole
// class chain).
bool IsTableGameType(s32 typeId) { return typeId >= ENTITYTYPE_ENGINE_COUNT && typeId < ENTITYTYPE_COUNT; }

// The size a game type's record starts at when named by its class: its
// whole description, and at least the frEntity part every record read from
// a file carries.
u32 GameRecordSize(s32 typeId)
{
    // For a type whose description is smaller than frEntityDesc, the record still gets the
    // frEntity part.
    return std::max<u32>(qmGetDescSize(typeId), static_cast<u32>(sizeof(frEntityDesc)));
}

// The fields of a type's class chain, base first, from the entity type
// table (framework/qmEntityTypes.inc). Types outside the table are named
// by their frEntity part.
std::vector<Field> ChainOf(s32 typeId)
{
    // An unknown or negative id falls back to frEntity's chain instead of indexing past the table.
    if (typeId < 0 || typeId >= ENTITYTYPE_COUNT)
        typeId = ENTITYTYPE_FRENTITY;
    std::vector<s32> chain;
    // The chain climbs through base links until it reaches a type that is its own base, which is
    // the root. For C based on B based on A, the chain is C, B, A.
    for (s32 type = typeId;; type = kEntityTypeTable[type].base) {
        chain.push_back(type);
        if (kEntityTypeTable[type].base == type)
            break;
    }
    std::vector<Field> fields;
    // The chain is walked in reverse, so A's fields come before B's and C's. SetField stops at the
    // first match, so a base field wins over a later one of the same name.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        u32 count = 0;
        const qmDescFieldInfo* own = qmGetDescFields(*it, &count);
        for (u32 i = 0; i < count; ++i)
            fields.push_back(Field{own[i].name, own[i].offset, KindOf(own[i].kind), own[i].count});
    }
    return fields;
}

u32 FieldBytes(const Field& field)
{
    // A string's count is already bytes; for numbers, count values of 1 or 4 bytes each, so f32 x3
    // takes 12 bytes.
    return field.kind == kStr ? field.count : (field.kind == kU8 ? 1 : 4) * field.count;
}

// A complete, finite number that rounds to a finite float. The largest
// float lists as 3.40282347e+38, a little above it as a double: values up to
// half a step past it still round to it.
bool ParseF32(const char* begin, u8* out)
{
    // errno is cleared first because strtod sets it only on failure.
    char* end = nullptr;
    errno = 0;
    const double value = strtod(begin, &end);
    // The largest float is 2^128 - 2^104, and half a step above it is 2^128 - 2^103. Anything
    // below that rounds to a finite float; anything at or above it would round to infinity.
    const double roundsToFinite = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
    if (end == begin || *end || errno || !std::isfinite(value) || std::fabs(value) >= roundsToFinite)
        return false;
    const double max = std::numeric_limits<f32>::max();
    // Values just above the largest float, such as 3.4028235e38, are clamped so the conversion
    // yields the largest float rather than leaving the float range.
    const f32 f = static_cast<f32>(std::clamp(value, -max, max));
    memcpy(out, &f, 4);
    return true;
}

// Encodes one text value of the given kind little-endian into out, setting error on failure.
// strtoll with base 0 takes decimal, 0x hex and leading-0 octal, and the whole text must be
// consumed.
bool ParseNumber(const std::string& text, Kind kind, u8* out, std::string& error)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    if (kind == kF32) {
        if (ParseF32(begin, out))
            return true;
        error = "bad float \"" + text + "\"";
        return false;
    }
    if (kind == kW32) {
        // An integer that fits 32 bits (signed or not), else a float.
        const long long integer = strtoll(begin, &end, 0);
        // Any integer from INT32_MIN to UINT32_MAX is kept as its low 32 bits, so -1 stores
        // 0xFFFFFFFF. Text that strtoll reads only in part, such as "1e3" or "1.5", falls through
        // to the float parse.
        if (end != begin && !*end && !errno && integer >= INT32_MIN && integer <= static_cast<long long>(UINT32_MAX)) {
            const u32 v = static_cast<u32>(integer);
            memcpy(out, &v, 4);
            return true;
        }
        if (ParseF32(begin, out))
            return true;
        error = "bad 32-bit value \"" + text + "\"";
        return false;
    }
    // The integer kinds share one strtoll parse, so range checks below see the full 64-bit value;
    // a 64-bit overflow shows up as errno.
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
    // The same byte width FieldBytes gives, computed from the raw kind and count so raw rows can
    // use it too.
    const u32 width = kind == kStr ? count : (kind == kU8 ? 1 : 4) * count;
    // offset is compared first so that bytes.size() - offset cannot wrap.
    if (offset > bytes.size() || width > bytes.size() - offset) {
        error = "field past the end of the record";
        return false;
    }
    if (kind == kStr) {
        if (values.size() != 1) {
            error = "expected one string";
            return false;
        }
        // The string needs a terminator inside the field, so it must be shorter than count. An
        // embedded NUL, which SplitWords can produce from \x00, is refused.
        if (values[0].size() >= count || values[0].find('\0') != std::string::npos) {
            error = "string \"" + values[0] + "\" does not fit in " + std::to_string(count) + " bytes with its terminator";
            return false;
        }
        // The whole field is zeroed first so a short string leaves only terminators after it.
        memset(bytes.data() + offset, 0, count);
        memcpy(bytes.data() + offset, values[0].data(), values[0].size());
        return true;
    }
    // Numeric fields take exactly count values, for example three for an f32 x3 field.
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
    // Blanks are space, tab and CR, so CRLF line endings split cleanly.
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
                // \xHH inside quotes gives one byte; this is how Quoted writes non-printable
                // bytes, so they read back unchanged.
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
            // An unclosed quote fails the whole line rather than taking the rest as a word.
            if (!closed) {
                error = "unterminated string";
                return false;
            }
        } else {
            // Unquoted words end at the next blank and have no escapes.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                word += line[i++];
        }
        words.push_back(word);
    }
    return true;
}

bool ParseKind(const std::string& text, Kind& kind)
{
    // Only these five names are accepted for raw rows; there is no raw w32 kind.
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

// 64 KiB, the largest record "size" and raw rows may reach.
const u32 kMaxRecordSize = 64 * 1024;

}  // namespace

// Starts a zero-filled record with the frEntity defaults: scale 1 on each axis, orientation[0] 1,
// radius 1 and grooveIndex -1. The last two are set only when the record is big enough to hold
// frEntityDesc.
bool BeginRecord(s32 typeId, DescRecord& out, std::string& error)
{
    const u32 size = qmGetEngineDescSize(typeId);
    out = DescRecord();
    out.typeId = typeId;
    // An engine type with no description size cannot be written, so it is refused instead of
    // getting a bare frEntity record.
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

// Finds the field by name along the class chain and writes the values into it, prefixing any error
// with the field name.
bool SetField(DescRecord& record, const std::string& field, const std::vector<std::string>& values,
              std::string& error)
{
    for (const Field& f : ChainOf(record.typeId))
        if (field == f.name) {
            // A named field of a game type's own parts gives the record its
            // whole description.
            if (IsTableGameType(record.typeId) && f.offset + FieldBytes(f) > record.bytes.size())
                record.bytes.resize(std::max<size_t>(record.bytes.size(), GameRecordSize(record.typeId)), 0);
            if (!Write(record.bytes, f.offset, f.kind, f.count, values, error)) {
                error = field + ": " + error;
                return false;
            }
            return true;
        }
    error = "unknown field \"" + field + "\"";
    return false;
}

// Names in chain order, base first, the same order FormatDescText writes them.
std::vector<std::string> FieldNames(s32 typeId)
{
    std::vector<std::string> names;
    for (const Field& field : ChainOf(typeId))
        names.push_back(field.name);
    return names;
}

// Reads the text line by line. A record begins at each entity line and later lines apply to the
// newest record, and the first error stops parsing with a 1-based line number. current points into
// out and is set again after every emplace_back, since growing out may move its records.
bool ParseDescText(const std::string& text, std::vector<DescRecord>& out, std::string& error)
{
    out.clear();
    DescRecord* current = nullptr;
    int lineNumber = 0;
    size_t position = 0;
    std::vector<std::string> words;
    // Using <= processes the text after the last newline, even when it is empty, so a final line
    // without a newline is not lost.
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
        // Blank lines and lines whose first word begins with # are skipped.
        if (words.empty() || words[0][0] == '#')
            continue;
        const std::string key = words[0];
        const std::vector<std::string> values(words.begin() + 1, words.end());
        if (key == "entity") {
            if (values.size() != 1)
                return fail("entity takes a class name or a type id");
            // A name is tried first as an engine type, then as a game class, then as a decimal
            // type id from 0 to QM_MAX_ENTITY_TYPE.
            s32 typeId = qmFindEngineType(values[0].c_str());
            // A game class by name: its whole description.
            const s32 gameType = typeId < 0 ? qmFindEntityType(values[0].c_str()) : -1;
            if (gameType >= 0) {
                out.emplace_back();
                current = &out.back();
                if (!BeginRecord(gameType, *current, lineError))
                    return fail(lineError);
                // A game class named by name starts at its whole description size. FormatDescText
                // relies on this when it chooses between a name and a number.
                current->bytes.resize(GameRecordSize(gameType), 0);
                current->line = lineNumber;
                continue;
            }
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
                // A template name is stored only as its hash, so names that hash alike count as
                // the same template.
                current->templateHash = qmHash(values[0].data(), values[0].size(), QM_NAME_HASH_SEED);
            } else {
                char* endp = nullptr;
                errno = 0;
                const unsigned long long hash = strtoull(values[0].c_str(), &endp, 0);
                // The '-' check is needed because strtoull accepts negative text and wraps it.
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
            // size can only grow a record: it may not be below the current size or above
            // kMaxRecordSize.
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
            // A raw row has the form @OFFSET KIND VALUES; @12 f32 1 2 3 writes 12 bytes starting
            // at byte 12.
            if (endp == key.c_str() + 1 || *endp || errno || offset < 0 || values.empty() || !ParseKind(values[0], kind))
                return fail("raw fields are @OFFSET f32|s32|u32|u8|str ...");
            if (offset > static_cast<long>(kMaxRecordSize))
                return fail("field past the end of the record");
            std::vector<std::string> rest(values.begin() + 1, values.end());
            u32 count = static_cast<u32>(rest.size());
            if (kind == kStr) {
                char* sizeEnd = nullptr;
                // A raw string has the form @8 str 16 "name": the first value is the field size
                // and the second is the text.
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

// Concatenates the records, padding each to a multiple of 4. A 6-byte record then a 4-byte one
// gives offsets 0 and 8 and 12 bytes in all.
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

// The header is 16 bytes: the record count at byte 4 and the table offset, always 16 here, at byte
// 8; the rest stays zero.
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

// Writes the field when the record holds it; false when it does not.
bool FormatField(std::string& out, const Field& field, const std::vector<u8>& bytes)
{
    // Records shorter than the chain, such as a numbered game type, simply omit fields past their
    // end.
    if (field.offset + FieldBytes(field) > bytes.size())
        return false;
    const u8* at = bytes.data() + field.offset;
    // A text without its terminator cannot be written by name: its bytes go
    // as raw rows.
    if (field.kind == kStr && !memchr(at, 0, field.count))
        return false;
    out += field.name;
    if (field.kind == kStr) {
        out += " " + Quoted(at, field.count) + "\n";
        return true;
    }
    char text[32];
    for (u32 i = 0; i < field.count; ++i) {
        // %.9g gives enough significant digits to read back the same float.
        if (field.kind == kF32)
            snprintf(text, sizeof(text), " %.9g", static_cast<double>(qmReadF32(at + 4 * i)));
        else if (field.kind == kS32)
            snprintf(text, sizeof(text), " %d", static_cast<int>(static_cast<s32>(qmReadU32(at + 4 * i))));
        else if (field.kind == kU32 || field.kind == kW32)
            snprintf(text, sizeof(text), " %u", qmReadU32(at + 4 * i));
        else
            snprintf(text, sizeof(text), " %u", at[i]);
        out += text;
    }
    out += "\n";
    return true;
}

}  // namespace

// Builds the header, then a table of 8-byte entries (record offset, then a zero word), then each
// record as a prefix holding its template hash and type id followed by its bytes. With two
// records, the table fills bytes 16 to 31 and the first record starts at 32.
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
        // Every earlier record is compared, so a repeated hash is reported against the first
        // record that used it.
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

// Checks the header and table fit, then cuts each record out of the file. A record ends at the
// next larger record offset, or at the table if the table starts between them, or else at the end
// of the file.
bool ReadTemplateFile(const u8* data, size_t size, std::vector<DescRecord>& out, std::string& error)
{
    out.clear();
    if (!data || size < QM_TEMPLATE_HEADER_SIZE) {
        error = "a template file holds at least " + std::to_string(QM_TEMPLATE_HEADER_SIZE) + " bytes";
        return false;
    }
    const u32 count = qmReadU32(data + 4);
    const u32 table = qmReadU32(data + 8);
    // The sum is taken in 64 bits so that a large count or table offset cannot wrap past the size
    // check.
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
        // upper_bound skips offsets equal to at, so two entries with the same offset both read the
        // same bytes.
        const auto after = std::upper_bound(sorted.begin(), sorted.end(), at);
        if (after != sorted.end())
            end = *after;
        if (table > at && table < end)
            end = table;
        // A record with no room for its prefix before the next one starts is refused.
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
        // Engine types take exactly their description size, and any bytes after it are ignored.
        // Game types keep every byte up to the end found above.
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

// Writes records as text blocks separated by blank lines: entity, template_hash, size when needed,
// the named fields, and for non-engine types raw u8 rows for the bytes that no field covers.
std::string FormatDescText(const std::vector<DescRecord>& records)
{
    std::string out;
    for (const DescRecord& record : records) {
        if (!out.empty())
            out += "\n";
        const bool engineType = record.typeId >= 0 && record.typeId < ENTITYTYPE_ENGINE_COUNT;
        // A game type's record that holds its whole description is named by
        // its class; a shorter one (or a type outside the table) by number.
        const bool named = engineType || (IsTableGameType(record.typeId) &&
                                          record.bytes.size() >= GameRecordSize(record.typeId));
        const char* name = named ? qmGetEntityTypeName(record.typeId) : nullptr;
        out += "entity " + (name ? std::string(name) : std::to_string(record.typeId)) + "\n";
        if (record.hasTemplate) {
            char hash[32];
            snprintf(hash, sizeof(hash), "template_hash 0x%08X\n", record.templateHash);
            out += hash;
        }
        // The start size mirrors what the entity line gives in ParseDescText, so size is written
        // only when the record grew past it. Engine types never print it.
        const size_t startSize = engineType ? record.bytes.size()
                                            : (name ? GameRecordSize(record.typeId) : sizeof(frEntityDesc));
        if (record.bytes.size() > startSize)
            out += "size " + std::to_string(record.bytes.size()) + "\n";
        std::vector<bool> covered(record.bytes.size(), false);
        for (const Field& field : ChainOf(record.typeId))
            if (FormatField(out, field, record.bytes))
                std::fill(covered.begin() + field.offset, covered.begin() + field.offset + FieldBytes(field), true);
        if (engineType)
            continue;
        // The bytes no field names, 16 a row: rows of zeros after the
        // frEntity part are left out (a record starts zeroed there).
        size_t at = 0;
        // Uncovered bytes go out in runs of up to 16, each run stopping at the next covered byte.
        while (at < record.bytes.size()) {
            if (covered[at]) {
                ++at;
                continue;
            }
            size_t end = at;
            while (end < record.bytes.size() && !covered[end] && end - at < 16)
                ++end;
            const bool zeros = std::all_of(record.bytes.begin() + at, record.bytes.begin() + end, [](u8 b) { return b == 0; });
            // Rows starting inside the frEntity part are always written, since BeginRecord does
            // not leave that part all zero. Zero rows after it are left out, because those bytes
            // start zeroed when the text is read back.
            if (!zeros || at < sizeof(frEntityDesc)) {
                out += "@" + std::to_string(at) + " u8";
                for (size_t k = at; k < end; ++k)
                    out += " " + std::to_string(record.bytes[k]);
                out += "\n";
            }
            at = end;
        }
    }
    return out;
}

}  // namespace bvdesc
