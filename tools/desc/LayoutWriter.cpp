/*
 * Turns the layout text form into a packed layout file and reads a packed layout back as text.
 * BuildLayoutFile walks the text once and splits it three ways: description items go into a text
 * for ParseDescText, with every other line left blank so line numbers still match; spline lines go
 * into per-spline sources; layout items go into a pending list. Only after all records and splines
 * are known does it resolve the references by name or #N. PackLayout then writes the header, the
 * four tables and the records. FormatLayoutFile reverses this, taking each record's length as the
 * distance to the next known start in the file.
 */
#include "desc/LayoutWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "base/qmLittleEndian.h"
#include "framework/frSpawnController.h"
#include "framework/qmEntityDesc.h"
#include "spline/SplineWriter.h"

namespace bvdesc {

namespace {

// Written as -1 into reference fields that name nothing and after the last list entry; Resolve
// also returns it for "none", and here it marks "not found yet".
constexpr u32 kNone = 0xFFFFFFFFu;

// The header fields of the entity, spline, third and extra tables.
const u32 kCountFields[4] = {frSpawnController::kLayout_EntityCount, frSpawnController::kLayout_SplineCount,
                             frSpawnController::kLayout_ThirdCount, frSpawnController::kLayout_ExtraCount};
// Indexed together with kCountFields: entry t of both belongs to the same table, in the order
// entities, splines, thirds, extras. PackLayout lays the tables out in that same order.
const u32 kTableFields[4] = {frSpawnController::kLayout_EntityTable, frSpawnController::kLayout_SplineTable,
                             frSpawnController::kLayout_ThirdTable, frSpawnController::kLayout_ExtraTable};
// Each third-kind record is a zeroed block of this many bytes, except that PackLayout writes the
// value 32 at its bytes 8 and 24.
constexpr u32 kThirdBytes = 32;

// Little-endian store into bytes that already exist: the caller must have sized out so that at + 4
// fits, since nothing grows here.
void PutU32(std::vector<u8>& out, size_t at, u32 value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<u8>(value >> (8 * i));
}

// The 16-bit counterpart of PutU32, with the same sizing precondition.
void PutU16(std::vector<u8>& out, size_t at, u16 value)
{
    out[at] = static_cast<u8>(value);
    out[at + 1] = static_cast<u8>(value >> 8);
}

// Zero-pads to the next multiple of 4: a size of 13 becomes 16, while 16 stays 16.
void Align4(std::vector<u8>& out) { out.resize((out.size() + 3) & ~size_t(3), 0); }

// Words of a line; "quoted text" is one word (\" and \\ escapes).
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        if (i >= line.size())
            break;
        std::string word;
        if (line[i] == '"') {
            ++i;
            while (i < line.size() && line[i] != '"') {
                if (line[i] == '\\' && i + 1 < line.size())
                    ++i;
                word += line[i++];
            }
            // Steps past the closing quote; for an unclosed quote this goes one past the end,
            // which the outer loop condition absorbs.
            ++i;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                word += line[i++];
        }
        words.push_back(word);
    }
    return words;
}

// A reference item held until every record and spline name is known. offset is used only by
// entity_ref and spline_ref; names holds their single name, or all of the names of an entity_list.
struct RefItem {
    std::string key;  // entity_ref, spline_ref or entity_list
    u32 offset = 0;
    std::vector<std::string> names;
    int line = 0;
};

// The layout items of one entity or extra record; entry i is paired with record i that
// ParseDescText returns.
struct PendingRecord {
    bool extra = false;
    bool noSpawnPoint = false;
    std::vector<RefItem> refs;
};

struct SplineBlock {
    std::string name;
    std::string source;
    int line = 0;
};

// Reads the fixed-size name field, stopping at the first zero byte or at the field's size when no
// terminator is present.
std::string RecordName(const DescRecord& record)
{
    const char* name = reinterpret_cast<const char*>(record.bytes.data() + offsetof(qmEntityDesc, name));
    return std::string(name, strnlen(name, sizeof(qmEntityDesc::name)));
}

// Whether offset is one of the reference offsets the type declares.
bool Contains(const u16* fields, u32 count, u32 offset)
{
    return std::find(fields, fields + count, offset) != fields + count;
}

// Resolves NAME, #N or none against the names (index = position).
bool Resolve(const std::string& word, const std::vector<std::string>& names, const char* what, u32* index,
             std::string& error)
{
    if (word == "none") {
        *index = kNone;
        return true;
    }
    // #N must be a complete decimal number below the count of names: with three names, "#2" gives
    // 2, while "#3" and "#2x" fail.
    if (!word.empty() && word[0] == '#') {
        char* end = nullptr;
        errno = 0;
        const unsigned long n = strtoul(word.c_str() + 1, &end, 10);
        if (end == word.c_str() + 1 || *end || errno || n >= names.size()) {
            error = std::string("there is no ") + what + " " + word;
            return false;
        }
        *index = static_cast<u32>(n);
        return true;
    }
    // Names match by exact text. A name shared by two or more records is refused, so that the text
    // has to choose one with #N.
    u32 found = kNone;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == word) {
            if (found != kNone) {
                error = std::string("several ") + what + "s are named \"" + word + "\": write #N";
                return false;
            }
            found = static_cast<u32>(i);
        }
    if (found == kNone) {
        error = std::string("there is no ") + what + " named \"" + word + "\"";
        return false;
    }
    *index = found;
    return true;
}

// Writes the record's reference fields: -1 first, then the items.
bool ApplyReferences(DescRecord& record, const PendingRecord& pending, const std::vector<std::string>& entityNames,
                     const std::vector<std::string>& splineNames, std::string& error)
{
    const u32 typeId = static_cast<u32>(record.typeId);
    const qmDescReferences* refs = qmGetDescReferences(typeId);
    auto fail = [&](int line, const std::string& message) {
        error = "line " + std::to_string(line) + ": " + message;
        return false;
    };
    // A type with no reference table accepts no reference items at all.
    if (!refs) {
        if (!pending.refs.empty())
            return fail(pending.refs[0].line, "type " + std::to_string(typeId) + " keeps no references");
        return true;
    }
    // The record must reach the end of all of the type's reference fields before any is written,
    // because PutU32 does not grow the vector.
    const u32 end = qmGetDescReferencesEnd(typeId);
    if (record.bytes.size() < end)
        return fail(record.line, "type " + std::to_string(typeId) + " needs size " + std::to_string(end) +
                                     " or more for its references");
    // Every reference and the list head start at -1, so an unnamed reference stays -1 and an
    // unwritten list is just its terminator.
    for (u32 i = 0; i < refs->entityRefCount; ++i)
        PutU32(record.bytes, refs->entityRefs[i], kNone);
    for (u32 i = 0; i < refs->splineRefCount; ++i)
        PutU32(record.bytes, refs->splineRefs[i], kNone);
    if (refs->listField)
        PutU32(record.bytes, refs->listStart, kNone);
    for (const RefItem& item : pending.refs) {
        std::string problem;
        if (item.key == "entity_list") {
            if (!refs->listField)
                return fail(item.line, "type " + std::to_string(typeId) + " has no entity list");
            // n names need n + 1 words from listStart, the last one for the terminator: with
            // listStart 200 and two names, 212 bytes are needed. u64 keeps the sum from wrapping.
            const u64 needed = refs->listStart + 4 * (static_cast<u64>(item.names.size()) + 1);
            if (needed > record.bytes.size())
                return fail(item.line, "the list needs size " + std::to_string(needed) + " or more");
            for (size_t k = 0; k < item.names.size(); ++k) {
                u32 index = 0;
                if (!Resolve(item.names[k], entityNames, "entity record", &index, problem))
                    return fail(item.line, problem);
                if (index == kNone)
                    return fail(item.line, "a list holds no none");
                PutU32(record.bytes, refs->listStart + 4 * k, index);
            }
            PutU32(record.bytes, refs->listStart + 4 * item.names.size(), kNone);
            // Extra records may keep an empty list, but not one that names records.
            if (pending.extra && !item.names.empty())
                return fail(item.line, "extra spawn records may not name entities");
            continue;
        }
        const bool entity = item.key == "entity_ref";
        if (item.names.size() != 1)
            return fail(item.line, item.key + " takes an offset and a name");
        // Only an offset the type declares for this kind of reference is accepted, so an item
        // cannot overwrite another field.
        if (entity ? !Contains(refs->entityRefs, refs->entityRefCount, item.offset)
                   : !Contains(refs->splineRefs, refs->splineRefCount, item.offset))
            return fail(item.line, "byte " + std::to_string(item.offset) + " of type " + std::to_string(typeId) +
                                       " is not " + (entity ? "an entity" : "a spline") + " reference");
        u32 index = 0;
        if (!Resolve(item.names[0], entity ? entityNames : splineNames, entity ? "entity record" : "spline", &index,
                     problem))
            return fail(item.line, problem);
        // An extra record's entity reference may be none but not an index; its spline references
        // are unrestricted.
        if (entity && pending.extra && index != kNone)
            return fail(item.line, "extra spawn records may not name entities");
        PutU32(record.bytes, item.offset, index);
    }
    return true;
}

// %.9g prints enough digits for a float to read back exactly: 0.1f prints as 0.100000001.
std::string Num(float value)
{
    char text[32];
    snprintf(text, sizeof(text), "%.9g", value);
    return text;
}

// With a prefix, the index is written as prefix + N; spline_N matches the names FormatLayoutFile
// gives the splines. Otherwise the record's name is used only when it is non-empty, unique, free
// of blanks, quotes and '#', and not "none", so that Resolve maps it back to the same index; any
// other name becomes #N.
std::string FormatRef(u32 index, const std::vector<std::string>& names, const char* prefix)
{
    if (index == kNone)
        return "none";
    if (prefix)
        return prefix + std::to_string(index);
    const std::string& name = names[index];
    if (!name.empty() && std::count(names.begin(), names.end(), name) == 1 && name.find_first_of(" \t\"#") ==
                                                                                   std::string::npos &&
        name != "none")
        return name;
    return "#" + std::to_string(index);
}

}  // namespace

// No checks are made; the parts are written exactly as given.
std::vector<u8> PackLayout(const LayoutParts& parts)
{
    const u32 counts[4] = {static_cast<u32>(parts.entities.size()), static_cast<u32>(parts.splines.size()),
                           parts.thirdCount, static_cast<u32>(parts.extras.size())};
    std::vector<u8> out(frSpawnController::kLayoutHeaderSize, 0);
    u32 tables[4];
    // Each table follows the previous one at 8 bytes per entry, and its count and offset go into
    // the header even when it is empty. After the header, two entities put the entity table at the
    // header's end and the spline table 16 bytes further on. Only the first 4 bytes of each entry
    // are written here.
    for (int t = 0; t < 4; ++t) {
        tables[t] = static_cast<u32>(out.size());
        PutU32(out, kCountFields[t], counts[t]);
        PutU32(out, kTableFields[t], tables[t]);
        out.resize(out.size() + 8 * static_cast<size_t>(counts[t]), 0);
    }
    // Writes the prefix (u16 type id, u16 no-spawn flag) and then the description bytes. It
    // returns the prefix's start, which is what the table entry holds.
    auto addRecord = [&](const LayoutRecord& record, bool extra) {
        Align4(out);
        const size_t at = out.size();
        out.resize(at + frSpawnController::kRecordPrefixSize, 0);
        PutU16(out, at, static_cast<u16>(record.desc.typeId));
        // The flag is 1 only for an entity record marked no_spawn_point; extra records always get
        // 0.
        PutU16(out, at + 2, extra || !record.noSpawnPoint ? 0 : 1);
        out.insert(out.end(), record.desc.bytes.begin(), record.desc.bytes.end());
        return static_cast<u32>(at);
    };
    for (size_t i = 0; i < parts.entities.size(); ++i)
        PutU32(out, tables[0] + 8 * i, addRecord(parts.entities[i], false));
    for (size_t i = 0; i < parts.splines.size(); ++i) {
        Align4(out);
        PutU32(out, tables[1] + 8 * i, static_cast<u32>(out.size()));
        out.insert(out.end(), parts.splines[i].begin(), parts.splines[i].end());
    }
    for (u32 i = 0; i < parts.thirdCount; ++i) {
        Align4(out);
        const size_t at = out.size();
        PutU32(out, tables[2] + 8 * i, static_cast<u32>(at));
        out.resize(at + kThirdBytes, 0);
        PutU32(out, at + 8, kThirdBytes);
        PutU32(out, at + 24, kThirdBytes);
    }
    for (size_t i = 0; i < parts.extras.size(); ++i)
        PutU32(out, tables[3] + 8 * i, addRecord(parts.extras[i], true));
    // The final pad makes the file length a multiple of 4.
    Align4(out);
    return out;
}

bool BuildLayoutFile(const std::string& text, std::vector<u8>& out, std::string& error)
{
    enum Mode { kOutside, kInRecord, kInSpline };
    Mode mode = kOutside;
    std::string descText;
    std::vector<PendingRecord> pending;
    std::vector<SplineBlock> splines;
    u32 thirds = 0;
    int lineNumber = 0;
    size_t position = 0;
    // Uses <= so that the text after the last newline, or an empty text, is still handled as a
    // line.
    while (position <= text.size()) {
        size_t end = text.find('\n', position);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(position, end - position);
        position = end + 1;
        ++lineNumber;
        auto fail = [&](const std::string& message) {
            error = "line " + std::to_string(lineNumber) + ": " + message;
            return false;
        };
        const std::vector<std::string> words = Words(line);
        // Blank and comment lines add a blank line to the description text, and to the open
        // spline's source, so that both keep their line numbering.
        if (words.empty() || words[0][0] == '#') {
            descText += "\n";
            if (mode == kInSpline)
                splines.back().source += "\n";
            continue;
        }
        const std::string& key = words[0];
        if (key == "entity" || key == "extra") {
            mode = kInRecord;
            pending.emplace_back();
            pending.back().extra = key == "extra";
            // "extra" becomes "entity" followed by the rest of the line, so DescWriter sees an
            // ordinary record start.
            descText += "entity" + line.substr(line.find(key) + key.size()) + "\n";
            continue;
        }
        if (key == "spline") {
            if (words.size() != 2)
                return fail("spline takes a name");
            mode = kInSpline;
            // The source starts with lineNumber newlines, so that the spline parser's first item
            // after this line is numbered as in the layout text.
            splines.push_back(SplineBlock{words[1], std::string(lineNumber, '\n'), lineNumber});
            descText += "\n";
            continue;
        }
        if (key == "third") {
            if (words.size() != 1)
                return fail("third takes nothing");
            // Closes any open record or spline, so description items after it are refused until
            // the next entity or extra line.
            mode = kOutside;
            ++thirds;
            descText += "\n";
            continue;
        }
        // Only description items reach the description text; every other
        // line stays as a blank, so its errors keep their line numbers.
        if (mode == kInSpline) {
            descText += "\n";
            splines.back().source += line + "\n";
            continue;
        }
        if (mode != kInRecord)
            return fail("\"" + key + "\" outside an entity or extra record");
        PendingRecord& record = pending.back();
        descText += "\n";
        if (key == "no_spawn_point") {
            if (words.size() != 1 || record.extra)
                return fail("no_spawn_point takes nothing and belongs to entity records");
            record.noSpawnPoint = true;
        } else if (key == "entity_ref" || key == "spline_ref") {
            char* endp = nullptr;
            errno = 0;
            // Base 0 accepts decimal, 0x hex and leading-0 octal. The limit of 0xFFFF matches the
            // u16 offsets that Contains searches.
            const unsigned long offset = words.size() == 3 ? strtoul(words[1].c_str(), &endp, 0) : 0;
            if (words.size() != 3 || endp == words[1].c_str() || *endp || errno || offset > 0xFFFF)
                return fail(key + " takes a description offset and a name");
            record.refs.push_back(RefItem{key, static_cast<u32>(offset), {words[2]}, lineNumber});
        } else if (key == "entity_list") {
            record.refs.push_back(
                RefItem{key, 0, std::vector<std::string>(words.begin() + 1, words.end()), lineNumber});
        } else {
            // Replaces the blank just added with the line itself, so DescWriter parses this item
            // at its own line number.
            descText.pop_back();
            descText += line + "\n";
        }
    }
    std::vector<DescRecord> records;
    if (!ParseDescText(descText, records, error))
        return false;
    LayoutParts parts;
    std::vector<PendingRecord> entityPending, extraPending;
    // Relies on ParseDescText returning the records in the same order as the entity and extra
    // lines.
    for (size_t i = 0; i < records.size(); ++i) {
        LayoutRecord record{records[i], pending[i].noSpawnPoint};
        if (pending[i].extra) {
            parts.extras.push_back(record);
            extraPending.push_back(pending[i]);
        } else {
            parts.entities.push_back(record);
            entityPending.push_back(pending[i]);
        }
    }
    // Names, and so #N indices, count entity records only; extra records cannot be referenced.
    std::vector<std::string> entityNames, splineNames;
    for (const LayoutRecord& record : parts.entities)
        entityNames.push_back(RecordName(record.desc));
    for (const SplineBlock& block : splines) {
        bvtools::SplineRecord spline;
        std::string problem;
        if (!bvtools::ParseSplineSource(block.source, &spline, &problem)) {
            // Keeps the spline parser's message when it already starts with "line "; otherwise it
            // prefixes the line of the block's spline item.
            error = problem.compare(0, 5, "line ") == 0 ? problem
                                                        : "line " + std::to_string(block.line) + ": " + problem;
            return false;
        }
        parts.splines.push_back(bvtools::BuildSplineRecord(spline));
        splineNames.push_back(block.name);
    }
    // References are resolved only now, so a record may name records and splines that come later
    // in the text.
    for (size_t i = 0; i < parts.entities.size(); ++i)
        if (!ApplyReferences(parts.entities[i].desc, entityPending[i], entityNames, splineNames, error))
            return false;
    for (size_t i = 0; i < parts.extras.size(); ++i)
        if (!ApplyReferences(parts.extras[i].desc, extraPending[i], entityNames, splineNames, error))
            return false;
    // The entity and extra records together may number at most 65536.
    if (parts.entities.size() + parts.extras.size() > 0x10000) {
        error = "more than 65536 entity and extra spawn records";
        return false;
    }
    parts.thirdCount = thirds;
    out = PackLayout(parts);
    return true;
}

bool FormatLayoutFile(const u8* data, size_t size, std::string& out, std::string& error)
{
    if (size < frSpawnController::kLayoutHeaderSize) {
        error = "the layout is shorter than its header";
        return false;
    }
    // Every region start, to find where each record ends.
    std::vector<u32> starts{0, static_cast<u32>(size)};
    u32 counts[4], tables[4];
    for (int t = 0; t < 4; ++t) {
        counts[t] = qmReadU32(data + kCountFields[t]);
        tables[t] = qmReadU32(data + kTableFields[t]);
        // Only the tables are bounds-checked here, in u64 so that the sum cannot wrap; the entries
        // themselves are read as the engine's check left them.
        if (counts[t] != 0 && static_cast<u64>(tables[t]) + 8ull * counts[t] > size) {
            error = "a table lies outside the file";
            return false;
        }
        if (counts[t])
            starts.push_back(tables[t]);
        for (u32 i = 0; i < counts[t]; ++i)
            starts.push_back(qmReadU32(data + tables[t] + 8ull * i));
    }
    std::sort(starts.begin(), starts.end());
    // A record's span runs to the next larger start: with starts {0, 64, 96, 140, 200}, a record
    // at 96 spans 44 bytes.
    auto spanOf = [&](u32 at) { return *std::upper_bound(starts.begin(), starts.end(), at) - at; };
    auto recordAt = [&](int t, u32 i) { return qmReadU32(data + tables[t] + 8ull * i); };
    auto readRecord = [&](int t, u32 i, DescRecord& record) {
        const u32 at = recordAt(t, i);
        record.typeId = qmReadU16(data + at);
        const u32 span = spanOf(at);
        // The description takes everything after the prefix up to the next start, including any
        // zero padding that Align4 added.
        record.bytes.assign(data + at + frSpawnController::kRecordPrefixSize, data + at + span);
    };
    std::vector<std::string> entityNames;
    for (u32 i = 0; i < counts[0]; ++i) {
        DescRecord record;
        readRecord(0, i, record);
        entityNames.push_back(RecordName(record));
    }
    out.clear();
    auto formatRecords = [&](int t) {
        for (u32 i = 0; i < counts[t]; ++i) {
            DescRecord record;
            readRecord(t, i, record);
            std::string text = FormatDescText({record});
            // An engine-type record holding more bytes than its engine description gets a "size"
            // item right after its first line.
            const bool engineType = record.typeId < ENTITYTYPE_ENGINE_COUNT;
            if (engineType && record.bytes.size() > qmGetEngineDescSize(record.typeId))
                text.insert(text.find('\n') + 1, "size " + std::to_string(record.bytes.size()) + "\n");
            // FormatDescText starts the text with "entity", which is six characters long, so that
            // word becomes "extra" here.
            if (t == 3)
                text.replace(0, 6, "extra");
            out += (out.empty() ? "" : "\n") + text;
            // The no-spawn flag is read only for entity records, matching PackLayout, which writes
            // it only there.
            if (t == 0 && qmReadU16(data + recordAt(t, i) + 2) != 0)
                out += "no_spawn_point\n";
            const qmDescReferences* refs = qmGetDescReferences(static_cast<u32>(record.typeId));
            if (!refs)
                continue;
            for (u32 r = 0; r < refs->entityRefCount; ++r)
                out += "entity_ref " + std::to_string(refs->entityRefs[r]) + " " +
                       FormatRef(qmReadU32(record.bytes.data() + refs->entityRefs[r]), entityNames, nullptr) + "\n";
            for (u32 r = 0; r < refs->splineRefCount; ++r)
                out += "spline_ref " + std::to_string(refs->splineRefs[r]) + " " +
                       FormatRef(qmReadU32(record.bytes.data() + refs->splineRefs[r]), {}, "spline_") + "\n";
            if (refs->listField) {
                out += "entity_list";
                // The list is printed up to its -1 terminator, or up to the record's end when no
                // terminator is found.
                for (u32 at = refs->listStart; at + 4 <= record.bytes.size(); at += 4) {
                    const u32 index = qmReadU32(record.bytes.data() + at);
                    if (index == kNone)
                        break;
                    out += " " + FormatRef(index, entityNames, nullptr);
                }
                out += "\n";
            }
        }
    };
    // Emits the entity records, the splines, the third records and the extra records, in the same
    // order as the packed tables.
    formatRecords(0);
    for (u32 i = 0; i < counts[1]; ++i) {
        const u32 at = recordAt(1, i);
        bvtools::SplineRecord spline;
        std::string problem;
        if (!bvtools::ReadSplineRecord(data + at, spanOf(at), &spline, &problem)) {
            error = "spline " + std::to_string(i) + ": " + problem;
            return false;
        }
        out += (out.empty() ? "" : "\n") + std::string("spline spline_") + std::to_string(i) + "\nstep " +
               Num(spline.step) + "\n";
        // The first segment prints all four of its points and each later segment skips its first,
        // so n segments give 3n + 1 point lines: two segments print seven.
        for (size_t s = 0; s < spline.segments.size(); ++s)
            for (int k = s == 0 ? 0 : 1; k < 4; ++k)
                out += "point " + Num(spline.segments[s].p[k][0]) + " " + Num(spline.segments[s].p[k][1]) + " " +
                       Num(spline.segments[s].p[k][2]) + "\n";
    }
    // Third records carry no items, so only their count survives in the text.
    for (u32 i = 0; i < counts[2]; ++i)
        out += (out.empty() ? "" : "\n") + std::string("third\n");
    formatRecords(3);
    return true;
}

}  // namespace bvdesc
