/*
 * Converts game-state tables between a binary layout, a list of GsbState values and an editable
 * text form. BuildGsb lays out a 16-byte header (state count at 4, record-table offset at 8), a
 * table of 8-byte entries each holding one record's offset, then one record per state: u16 world
 * type, u16 word2, i32 next index, name at +8, tweak folder at +72, then a zero-padded
 * description. ReadGsb checks such bytes and takes them apart again, finding each description's
 * length from where the following record, the table or the file begins or ends. ParseGsbSource
 * reads the [Name] / KEY = VALUE text into states and FormatGsbSource writes states back in that
 * text, so a read table can be edited as text and rebuilt.
 */
#include "gsb/GsbWriter.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <strings.h>

#include "pak/SourceText.h"

namespace bvtools {

namespace {

// Indexed by world type; a state's type is its position in this list, and types at or past
// kGsbWorldTypeCount have no name here.
const char* const kWorldTypeNames[kGsbWorldTypeCount] = {
    "qmFlashWorld", "qmDevBootWorld", "geWorld",    "qmStdWorld",   "qmWorld",      "qmChipEmulatorWorld",
    "MenuWorld",    "qmQuitScreen",   "GalleryWorld", "qmBlankWorld", "envTestWorld",
};
// Same order as kWorldTypeNames, so either spelling of a type maps to the same index in
// ParseWorldType.
const char* const kWorldTypeConstants[kGsbWorldTypeCount] = {
    "GAMESTATETYPE_QMFLASHWORLD", "GAMESTATETYPE_QMDEVBOOTWORLD", "GAMESTATETYPE_GEWORLD",
    "GAMESTATETYPE_QMSTDWORLD",   "GAMESTATETYPE_QMWORLD",        "GAMESTATETYPE_QMCHIPEMULATORWORLD",
    "GAMESTATETYPE_MENUWORLD",    "GAMESTATETYPE_QMQUITSCREEN",   "GAMESTATETYPE_GALLERYWORLD",
    "GAMESTATETYPE_QMBLANKWORLD", "GAMESTATETYPE_ENVTESTWORLD",
};

// Header bytes: byte 0 stays zero (ReadGsb refuses a nonzero byte 0 as relocated), the count sits
// at 4 and the table offset at 8.
const uint32_t kHeaderSize = 16;

// Writes v little-endian into bytes that must already exist; out is not grown.
void PutU32At(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Base 0 lets strtoll take decimal, 0x hex or leading-0 octal, so "0x10" yields 16.
bool ParseNumber(const std::string& text, int64_t min, int64_t max, int64_t* value)
{
    if (text.empty())
        return false;
    // strtoll reports overflow only through errno, so it is cleared first; ERANGE then refuses
    // values beyond long long.
    errno = 0;
    char* end = nullptr;
    const long long v = strtoll(text.c_str(), &end, 0);
    // Trailing text is refused, so "12a" fails where strtoll alone would give 12.
    if (errno != 0 || !end || *end != '\0' || v < min || v > max)
        return false;
    *value = v;
    return true;
}

bool Fail(std::string* error, const std::string& message)
{
    if (error)
        *error = message;
    return false;
}

bool FailLine(std::string* error, size_t line, const std::string& message)
{
    return Fail(error, "line " + std::to_string(line) + ": " + message);
}

// Names and GAMESTATETYPE_ constants match case-insensitively, so "menuworld" gives index 6;
// anything else must be a number up to 0xFFFF, which keeps types with no name.
bool ParseWorldType(const std::string& text, uint16_t* type)
{
    for (uint32_t i = 0; i < kGsbWorldTypeCount; ++i) {
        if (strcasecmp(text.c_str(), kWorldTypeNames[i]) == 0 || strcasecmp(text.c_str(), kWorldTypeConstants[i]) == 0) {
            *type = static_cast<uint16_t>(i);
            return true;
        }
    }
    int64_t value = 0;
    if (!ParseNumber(text, 0, 0xFFFF, &value))
        return false;
    *type = static_cast<uint16_t>(value);
    return true;
}

// True when a NUL lies within the first size bytes, so a later copy into std::string stops inside
// the field.
bool HasTerminator(const uint8_t* text, size_t size) { return memchr(text, 0, size) != nullptr; }

}  // namespace

// Null for types with no name, which FormatGsbSource then writes as a number.
const char* GsbWorldTypeName(uint32_t type) { return type < kGsbWorldTypeCount ? kWorldTypeNames[type] : nullptr; }

// Leaves out untouched on failure; the first invalid state stops the build.
bool BuildGsb(const std::vector<GsbState>& states, std::vector<uint8_t>* out, std::string* error)
{
    const size_t count = states.size();
    if (count == 0)
        return Fail(error, "a game-state table holds at least one state");
    // Header and full offset table come first, so the first record starts at 16 + 8 * count, e.g.
    // 32 for two states.
    std::vector<uint8_t> bytes(kHeaderSize + 8 * count, 0);
    PutU32At(bytes, 4, static_cast<uint32_t>(count));
    PutU32At(bytes, 8, kHeaderSize);
    for (size_t i = 0; i < count; ++i) {
        const GsbState& state = states[i];
        // The name needs a trailing NUL inside its field, so at most kGsbNameSize - 1 bytes and no
        // embedded NUL.
        if (state.name.empty() || state.name.size() >= kGsbNameSize || state.name.find('\0') != std::string::npos)
            return Fail(error, "state " + std::to_string(i) + ": the name must have 1 to 63 bytes");
        if (state.tweakFolder.size() >= kGsbNameSize || state.tweakFolder.find('\0') != std::string::npos)
            return Fail(error, "state \"" + state.name + "\": the tweak folder must have at most 63 bytes");
        // -1 means no next state; any other value must index this table.
        if (state.next < -1 || (state.next >= 0 && static_cast<size_t>(state.next) >= count))
            return Fail(error, "state \"" + state.name + "\": the next state " + std::to_string(state.next) +
                                   " is not a state of the table");
        if (state.description.size() > kGsbMaxDescSize)
            return Fail(error, "state \"" + state.name + "\": the description is longer than " +
                                   std::to_string(kGsbMaxDescSize) + " bytes");
        const size_t at = bytes.size();
        // Short descriptions are padded with zeros up to kGsbMinDescSize; longer ones are written
        // at their own length.
        const size_t descSize = state.description.size() < kGsbMinDescSize ? kGsbMinDescSize : state.description.size();
        bytes.resize(at + kGsbRecordHeaderSize + descSize, 0);
        // World type and word2 are stored as two little-endian 16-bit halves.
        bytes[at] = static_cast<uint8_t>(state.worldType);
        bytes[at + 1] = static_cast<uint8_t>(state.worldType >> 8);
        bytes[at + 2] = static_cast<uint8_t>(state.word2);
        bytes[at + 3] = static_cast<uint8_t>(state.word2 >> 8);
        PutU32At(bytes, at + 4, static_cast<uint32_t>(state.next));
        memcpy(&bytes[at + 8], state.name.data(), state.name.size());
        // The zero-filled resize supplies the terminators for name and tweak folder.
        memcpy(&bytes[at + 72], state.tweakFolder.data(), state.tweakFolder.size());
        if (!state.description.empty())
            memcpy(&bytes[at + kGsbRecordHeaderSize], state.description.data(), state.description.size());
        // Only the first word of each 8-byte table entry is set; the second stays zero.
        PutU32At(bytes, kHeaderSize + 8 * i, static_cast<uint32_t>(at));
    }
    *out = bytes;
    return true;
}

// Checks header, table and every record before building anything; states is only set on success.
bool ReadGsb(const uint8_t* data, size_t size, std::vector<GsbState>* states, std::string* error)
{
    if (!data || size < 12)
        return Fail(error, "a game-state table holds at least 12 bytes, this one " + std::to_string(size));
    if (data[0] != 0)
        return Fail(error, "the table is marked as relocated");
    const uint32_t count = GetU32(data + 4);
    const uint32_t table = GetU32(data + 8);
    if (count == 0)
        return Fail(error, "the table holds no states");
    // Computed in 64 bits so a large offset plus count cannot wrap past the size check.
    const uint64_t tableEnd = static_cast<uint64_t>(table) + 8ull * count;
    if (table < 12 || tableEnd > size)
        return Fail(error, "the table of " + std::to_string(count) + " states at offset " + std::to_string(table) +
                               " does not fit in " + std::to_string(size) + " bytes");
    // Every record needs its header and at least kGsbMinDescSize description bytes; this rejects a
    // huge count before reading any table entry.
    const uint64_t minRecord = kGsbRecordHeaderSize + kGsbMinDescSize;
    if (count * minRecord > size)
        return Fail(error, std::to_string(count) + " states do not fit in " + std::to_string(size) + " bytes");
    std::vector<uint32_t> offsets;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = GetU32(data + table + 8 * i);
        const uint64_t end = static_cast<uint64_t>(at) + kGsbRecordHeaderSize + kGsbMinDescSize;
        if (end > size)
            return Fail(error, "state " + std::to_string(i) + ": its record at offset " + std::to_string(at) +
                                   " does not fit in " + std::to_string(size) + " bytes");
        // A record may not start inside the 12 header bytes read here nor overlap the offset
        // table.
        if (at < 12 || (at < tableEnd && end > table))
            return Fail(error, "state " + std::to_string(i) + ": its record at offset " + std::to_string(at) +
                                   " overlaps the header or the record table");
        // The name and tweak-folder fields must each hold a NUL, or the later string copies would
        // run past them.
        if (!HasTerminator(data + at + 8, kGsbNameSize) || !HasTerminator(data + at + 72, kGsbNameSize))
            return Fail(error, "state " + std::to_string(i) + ": its name or tweak folder is not terminated");
        const int32_t next = static_cast<int32_t>(GetU32(data + at + 4));
        if (next < -1 || (next >= 0 && static_cast<uint32_t>(next) >= count))
            return Fail(error, "state " + std::to_string(i) + ": its next state " + std::to_string(next) +
                                   " is not a state of the table");
        offsets.push_back(at);
    }
    // Records never share bytes; each description runs to the record or the
    // record table after it, or to the end of the file.
    std::vector<uint32_t> sorted = offsets;
    // Sorted offsets let each record be compared only with the next one; equal offsets also fail,
    // since minRecord is above zero.
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < sorted.size(); ++i)
        if (static_cast<uint64_t>(sorted[i - 1]) + minRecord > sorted[i])
            return Fail(error, "two state records overlap");
    std::vector<GsbState> result;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = data + offsets[i];
        GsbState state;
        state.worldType = static_cast<uint16_t>(record[0] | (record[1] << 8));
        state.word2 = static_cast<uint16_t>(record[2] | (record[3] << 8));
        state.next = static_cast<int32_t>(GetU32(record + 4));
        state.name = reinterpret_cast<const char*>(record + 8);
        state.tweakFolder = reinterpret_cast<const char*>(record + 72);
        // A description ends at the next higher record offset, or the file end for the last one;
        // e.g. records at 32 and 32 + header + 64 give the first exactly 64 description bytes.
        size_t end = size;
        const auto after = std::upper_bound(sorted.begin(), sorted.end(), offsets[i]);
        if (after != sorted.end())
            end = *after;
        // The offset table, when it lies between this record and the next, also ends the
        // description.
        if (table > offsets[i] && table < end)
            end = table;
        const uint8_t* desc = record + kGsbRecordHeaderSize;
        state.description.assign(desc, data + end);
        result.push_back(state);
    }
    *states = result;
    return true;
}

// Later lines of a block overwrite earlier ones; next values are resolved only after all blocks
// are read so forward names work.
bool ParseGsbSource(const std::string& source, std::vector<GsbState>* states, std::string* error)
{
    // The next value as written and its line, kept per state for error messages after parsing.
    struct Pending {
        std::string next;
        size_t line = 0;
    };
    std::vector<GsbState> result;
    std::vector<Pending> nexts;
    std::vector<uint32_t> descSizes;
    std::istringstream in(source);
    std::string raw;
    size_t line = 0;
    while (std::getline(in, raw)) {
        ++line;
        const std::string text = Trim(raw);
        if (text.empty() || text[0] == '#')
            continue;
        // A line starting with '[' opens a new state; following KEY = VALUE lines apply to the
        // most recent state.
        if (text.front() == '[') {
            if (text.back() != ']')
                return FailLine(error, line, "a state block starts with [Name]");
            GsbState state;
            state.name = Trim(text.substr(1, text.size() - 2));
            if (state.name.empty() || state.name.size() >= kGsbNameSize)
                return FailLine(error, line, "a state name has 1 to 63 bytes");
            // Names must differ ignoring case, since next names are looked up case-insensitively.
            for (const GsbState& other : result)
                if (strcasecmp(other.name.c_str(), state.name.c_str()) == 0)
                    return FailLine(error, line, "the state \"" + state.name + "\" is named twice");
            result.push_back(state);
            nexts.push_back(Pending());
            // Each new state's description size starts at kGsbMinDescSize unless descsize sets it.
            descSizes.push_back(kGsbMinDescSize);
            continue;
        }
        const size_t eq = text.find('=');
        if (eq == std::string::npos)
            return FailLine(error, line, "expected KEY = VALUE");
        if (result.empty())
            return FailLine(error, line, "a value before the first [State]");
        const std::string key = Trim(text.substr(0, eq));
        const std::string value = Trim(text.substr(eq + 1));
        GsbState& state = result.back();
        int64_t number = 0;
        if (key == "type") {
            if (!ParseWorldType(value, &state.worldType))
                return FailLine(error, line, "unknown world type \"" + value + "\"");
        } else if (key == "next") {
            nexts.back().next = value;
            nexts.back().line = line;
        } else if (key == "word2") {
            if (!ParseNumber(value, 0, 0xFFFF, &number))
                return FailLine(error, line, "word2 is a number 0..65535");
            state.word2 = static_cast<uint16_t>(number);
        } else if (key == "tweak") {
            if (value.size() >= kGsbNameSize)
                return FailLine(error, line, "a tweak folder has at most 63 bytes");
            state.tweakFolder = value;
        } else if (key == "desc") {
            if (value.size() >= kGsbMaxDescSize)
                return FailLine(error, line, "the description text is too long");
            // desc writes its text and a NUL at offset 0, keeping any longer bytes already placed
            // there by desc@ lines.
            if (state.description.size() < value.size() + 1)
                state.description.resize(value.size() + 1, 0);
            std::memcpy(state.description.data(), value.data(), value.size());
            state.description[value.size()] = 0;
        } else if (key.compare(0, 5, "desc@") == 0) {
            // The text plus its NUL must end below kGsbMaxDescSize; e.g. desc@10 = abc fills bytes
            // 10 to 12 and a NUL at 13.
            if (!ParseNumber(key.substr(5), 0, kGsbMaxDescSize - 1, &number) ||
                static_cast<size_t>(number) + value.size() >= kGsbMaxDescSize)
                return FailLine(error, line, "desc@OFFSET places a text inside the description");
            const size_t at = static_cast<size_t>(number);
            if (state.description.size() < at + value.size() + 1)
                state.description.resize(at + value.size() + 1, 0);
            std::memcpy(state.description.data() + at, value.data(), value.size());
            state.description[at + value.size()] = 0;
        } else if (key == "descsize") {
            if (!ParseNumber(value, kGsbMinDescSize, kGsbMaxDescSize, &number))
                return FailLine(error, line, "descsize is a number 64..65536");
            // Recorded only; the final size is applied after all lines, so desc lines may come
            // before or after descsize.
            descSizes.back() = static_cast<uint32_t>(number);
        } else {
            return FailLine(error, line, "unknown key \"" + key + "\"");
        }
    }
    for (size_t i = 0; i < result.size(); ++i) {
        GsbState& state = result[i];
        // The written texts, including their NULs, must fit within descsize; then zeros pad the
        // description up to it.
        if (state.description.size() > descSizes[i])
            return Fail(error, "state \"" + state.name + "\": the description text does not fit in descsize");
        state.description.resize(descSizes[i], 0);
        const Pending& next = nexts[i];
        if (next.next.empty())
            continue;
        int64_t index = 0;
        // A number from -1 to the last index is taken as an index before any name is tried, so a
        // state named "1" cannot be reached by name.
        if (ParseNumber(next.next, -1, static_cast<int64_t>(result.size()) - 1, &index)) {
            state.next = static_cast<int32_t>(index);
            continue;
        }
        bool found = false;
        for (size_t j = 0; j < result.size() && !found; ++j) {
            if (strcasecmp(result[j].name.c_str(), next.next.c_str()) == 0) {
                state.next = static_cast<int32_t>(j);
                found = true;
            }
        }
        if (!found)
            return FailLine(error, next.line, "there is no state \"" + next.next + "\"");
    }
    *states = result;
    return true;
}

// Writes the text ParseGsbSource reads, with keys left out where they hold their defaults: next
// -1, word2 0, empty tweak, descsize kGsbMinDescSize.
std::string FormatGsbSource(const std::vector<GsbState>& states)
{
    std::ostringstream out;
    for (size_t i = 0; i < states.size(); ++i) {
        const GsbState& state = states[i];
        if (i)
            out << "\n";
        out << "[" << state.name << "]\n";
        if (const char* name = GsbWorldTypeName(state.worldType))
            out << "type = " << name << "\n";
        else
            out << "type = " << state.worldType << "\n";
        // A next inside the table is written as the target's name; an out-of-range value other
        // than -1 stays a number.
        if (state.next >= 0 && static_cast<size_t>(state.next) < states.size())
            out << "next = " << states[state.next].name << "\n";
        else if (state.next != -1)
            out << "next = " << state.next << "\n";
        if (state.word2)
            out << "word2 = " << state.word2 << "\n";
        if (!state.tweakFolder.empty())
            out << "tweak = " << state.tweakFolder << "\n";
        // The desc line holds the bytes before the first NUL; strnlen keeps the scan inside the
        // vector when no NUL exists.
        const size_t text = strnlen(reinterpret_cast<const char*>(state.description.data()), state.description.size());
        if (text)
            out << "desc = " << std::string(state.description.begin(), state.description.begin() + text) << "\n";
        // Further texts of the description, each at its offset.
        for (size_t at = text; at < state.description.size();) {
            // Zero bytes between texts are skipped; each nonzero run becomes a desc@ line, e.g.
            // "ab\0\0cd" gives desc = ab and desc@4 = cd.
            if (state.description[at] == 0) {
                ++at;
                continue;
            }
            const size_t length = strnlen(reinterpret_cast<const char*>(state.description.data()) + at,
                                          state.description.size() - at);
            out << "desc@" << at << " = "
                << std::string(state.description.begin() + at, state.description.begin() + at + length) << "\n";
            at += length;
        }
        // Descriptions never end below kGsbMinDescSize when read by ReadGsb, so only larger sizes
        // need a descsize line.
        if (state.description.size() > kGsbMinDescSize)
            out << "descsize = " << state.description.size() << "\n";
    }
    return out.str();
}

}  // namespace bvtools
