/*
 * Turns string-table source text into .ltb bytes and back again. ParseLtbSource fills an LtbTable
 * with regions, ids and texts[region][id]. BuildLtb lays that table out through Image: the 56-byte
 * header, the text table and two hashed bucket tables of names. ReadLtb walks the same layout,
 * checking bounds with InImage, TextAt and ReadNames, and rebuilds the table. FormatLtbSource
 * prints source that ParseLtbSource accepts.
 */
#include "ltb/LtbWriter.h"

#include <cstring>
#include <map>
#include <sstream>

#include "pak/Lookup3.h"

namespace bvtools {

namespace {

// A growing byte image written little-endian. Positions are vector indices, not pointers, so a
// position taken before later growth still addresses the same bytes. Every new byte starts as
// zero.
class Image {
public:
    size_t Size() const { return m_bytes.size(); }
    // Appends count zero bytes and returns where they start, so the caller can fill them in later
    // with U32 or U64.
    size_t Reserve(size_t count)
    {
        const size_t at = m_bytes.size();
        m_bytes.resize(at + count, 0);
        return at;
    }
    // Pads with zeros up to the next multiple of align; for example a size of 21 with align 8
    // becomes (21 + 7) / 8 * 8 = 24.
    void Align(size_t align) { m_bytes.resize((m_bytes.size() + align - 1) / align * align, 0); }
    // Reserve has already zeroed the extra byte, so only the characters are copied and the
    // terminator comes for free.
    size_t AddText(const std::string& text)
    {
        const size_t at = Reserve(text.size() + 1);
        memcpy(&m_bytes[at], text.data(), text.size());
        return at;
    }
    // Writes into bytes that are already reserved and never grows the image, so at + 4 must not
    // pass Size().
    void U32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    void U64(size_t at, uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            m_bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    // Moves the bytes out; the Image is not meant to be used afterwards.
    std::vector<uint8_t> Take() { return std::move(m_bytes); }

private:
    std::vector<uint8_t> m_bytes;
};

// Writes the buckets of names (index = position) and fills the bucket table.
void WriteBuckets(Image& img, size_t bucketTable, uint32_t bucketCount, const std::vector<std::string>& names)
{
    // bucketCount must be nonzero because of the modulo; BuildLtb always passes at least 1.
    std::vector<std::vector<uint32_t>> buckets(bucketCount);
    for (uint32_t i = 0; i < names.size(); ++i)
        buckets[NameHash(names[i]) % bucketCount].push_back(i);
    for (uint32_t b = 0; b < bucketCount; ++b) {
        // Each bucket is 8-aligned and has a 16-byte head. Its list offset at +8 is always 16,
        // since the entry list follows the head directly.
        img.Align(8);
        const size_t bucket = img.Reserve(16);
        // Bucket table slots hold absolute image offsets.
        img.U64(bucketTable + 8 * b, bucket);
        const uint32_t n = static_cast<uint32_t>(buckets[b].size());
        img.U32(bucket, n);
        img.U64(bucket + 8, 16);
        const size_t list = img.Reserve(8 * size_t(n));
        for (uint32_t k = 0; k < n; ++k) {
            const size_t entry = img.Reserve(16);
            // List slots are relative to the bucket and name offsets to the entry. With one entry
            // and a bucket at 128, the list sits at 144 and the entry at 152, so the slot holds
            // 24. The name then lands at 168, so 16 is stored.
            img.U64(list + 8 * k, entry - bucket);
            img.U32(entry, buckets[b][k]);
            const size_t name = img.AddText(names[buckets[b][k]]);
            img.U64(entry + 8, name - entry);
            // Keeps the next entry or bucket 8-aligned after a name of any length.
            img.Align(8);
        }
    }
}

// Always returns false so callers can write return Fail(...). The error pointer may be null.
bool Fail(std::string* error, int line, const std::string& text)
{
    if (error)
        *error = "line " + std::to_string(line) + ": " + text;
    return false;
}

// Carriage returns are stripped too, so CRLF sources parse. A line of only blanks becomes empty.
std::string Trim(const std::string& s)
{
    const char* ws = " \t\r";
    const size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos)
        return std::string();
    const size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// Fails on a trailing lone backslash or any escape other than n, t, s or backslash. \s lets a text
// keep spaces at its ends, which Trim would otherwise remove.
bool Unescape(const std::string& in, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out->push_back(in[i]);
            continue;
        }
        if (++i == in.size())
            return false;
        switch (in[i]) {
        case 'n': out->push_back('\n'); break;
        case 't': out->push_back('\t'); break;
        case 's': out->push_back(' '); break;
        case '\\': out->push_back('\\'); break;
        default: return false;
        }
    }
    return true;
}

}  // namespace

// Also resizes texts to one row per region, so regions must be set before ids are added. Texts
// beyond the region count are dropped.
void LtbTable::AddId(const std::string& id, const std::vector<std::string>& textPerRegion)
{
    ids.push_back(id);
    texts.resize(regions.size());
    for (size_t r = 0; r < regions.size(); ++r)
        texts[r].push_back(r < textPerRegion.size() ? textPerRegion[r] : std::string());
}

std::vector<uint8_t> BuildLtb(const LtbTable& table)
{
    const uint32_t s = static_cast<uint32_t>(table.ids.size());
    const uint32_t regions = static_cast<uint32_t>(table.regions.size());
    // Text slots are region-major: every id of region 0 comes first, then every id of region 1,
    // and so on.
    const uint32_t t = s * regions;
    // Bucket counts never drop to zero, because WriteBuckets takes a modulo by them; an empty
    // table gets one empty bucket of each kind.
    const uint32_t b1 = s ? s : 1;
    const uint32_t b2 = regions ? regions : 1;

    Image img;
    // The header stays zero where the layout needs zeros: the relocated flag and the reserved
    // words.
    img.Reserve(56);
    const size_t textTable = img.Reserve(8 * size_t(t));
    const size_t idBuckets = img.Reserve(8 * size_t(b1));
    const size_t regionBuckets = img.Reserve(8 * size_t(b2));
    img.U32(4, s);
    img.U32(8, t);
    img.U64(16, textTable);
    img.U32(24, b1);
    img.U64(32, idBuckets);
    img.U32(40, b2);
    img.U64(48, regionBuckets);

    WriteBuckets(img, idBuckets, b1, table.ids);
    WriteBuckets(img, regionBuckets, b2, table.regions);
    // Texts follow both bucket tables. Slot r * s + i holds the text of region r and id i; with 3
    // ids, region 1 and id 2 give slot 5. A missing text is written as an empty string with its
    // own terminator.
    for (uint32_t r = 0; r < regions; ++r) {
        for (uint32_t i = 0; i < s; ++i) {
            const std::string empty;
            const std::string& text =
                r < table.texts.size() && i < table.texts[r].size() ? table.texts[r][i] : empty;
            img.U64(textTable + 8 * (size_t(r) * s + i), img.AddText(text));
        }
    }
    img.Align(8);
    return img.Take();
}

bool ParseLtbSource(const std::string& source, LtbTable* table, std::string* error)
{
    *table = LtbTable();
    // Exact, case-sensitive maps, used only to reject duplicate names.
    std::map<std::string, size_t> regionIndex;
    std::map<std::string, size_t> idIndex;
    // Filled by id first and transposed into texts[region][id] at the end.
    std::vector<std::vector<std::string>> rows;  // rows[id][region]
    // Marks the texts that were given, so a second line for the same region fails even when the
    // first text was empty.
    std::vector<std::vector<bool>> seen;
    // Stays -1 until the first [NAME], so a text line before any id can be caught.
    long current = -1;

    std::istringstream in(source);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        if (line.compare(0, 8, "@regions") == 0) {
            if (!table->regions.empty())
                return Fail(error, lineNo, "@regions given twice");
            if (!rows.empty())
                return Fail(error, lineNo, "@regions must come before the first string id");
            // Region names are the whitespace-separated words after the keyword, indexed in the
            // order written.
            std::istringstream names(line.substr(8));
            std::string name;
            while (names >> name) {
                if (regionIndex.count(name))
                    return Fail(error, lineNo, "region \"" + name + "\" named twice");
                regionIndex[name] = table->regions.size();
                table->regions.push_back(name);
            }
            if (table->regions.empty())
                return Fail(error, lineNo, "@regions names no region");
            continue;
        }
        if (line[0] == '[') {
            // "[]" is rejected by the size test. Any blanks inside the brackets are trimmed off
            // the id.
            if (line.back() != ']' || line.size() < 3)
                return Fail(error, lineNo, "a string id is written as [NAME]");
            if (table->regions.empty())
                return Fail(error, lineNo, "@regions must come first");
            const std::string id = Trim(line.substr(1, line.size() - 2));
            if (id.empty())
                return Fail(error, lineNo, "empty string id");
            if (idIndex.count(id))
                return Fail(error, lineNo, "string id \"" + id + "\" defined twice");
            current = static_cast<long>(rows.size());
            idIndex[id] = rows.size();
            table->ids.push_back(id);
            rows.emplace_back(table->regions.size());
            seen.emplace_back(table->regions.size(), false);
            continue;
        }
        // Only the first '=' splits the line, so a text may itself contain '='.
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            return Fail(error, lineNo, "expected REGION = text");
        if (current < 0)
            return Fail(error, lineNo, "text before the first [NAME]");
        const std::string region = Trim(line.substr(0, eq));
        const auto it = regionIndex.find(region);
        if (it == regionIndex.end())
            return Fail(error, lineNo, "unknown region \"" + region + "\"");
        if (seen[current][it->second])
            return Fail(error, lineNo, "text for region \"" + region + "\" given twice");
        std::string text;
        // The text is trimmed before it is unescaped, so spaces at its ends survive only as \s.
        if (!Unescape(Trim(line.substr(eq + 1)), &text))
            return Fail(error, lineNo, "bad escape (use \\n, \\t, \\s or \\\\)");
        rows[current][it->second] = text;
        seen[current][it->second] = true;
    }
    // An @regions line is required even for a table with no ids; the error names the last line
    // read.
    if (table->regions.empty())
        return Fail(error, lineNo, "no @regions line");

    // Transposes rows into texts[region][id]; a region with no line for an id keeps an empty text.
    table->texts.assign(table->regions.size(), std::vector<std::string>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        for (size_t r = 0; r < table->regions.size(); ++r)
            table->texts[r][i] = rows[i][r];
    }
    return true;
}

}  // namespace bvtools

namespace bvtools {

namespace {

// Reads four bytes little-endian. The caller must know at + 3 is inside the data. Only the low
// half of a 64-bit offset field is read.
uint32_t LtbU32(const uint8_t* data, uint64_t at)
{
    return data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) | (static_cast<uint32_t>(data[at + 3]) << 24);
}

bool ReadFail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

// True when count records of stride bytes from offset lie inside the image,
// behind the 56-byte header (an empty range may lie anywhere).
bool InImage(uint64_t offset, uint64_t count, uint64_t stride, size_t size)
{
    // Dividing instead of multiplying keeps count * stride from overflowing. For example, with
    // size 100, offset 80 and stride 8, count may be at most 2. offset <= size is tested first so
    // size - offset cannot wrap.
    return offset <= size && count <= (size - offset) / stride && (count == 0 || offset >= 56);
}

// A zero-terminated text at offset, or false when it does not end inside the
// image or starts inside the header.
bool TextAt(const uint8_t* data, size_t size, uint64_t offset, std::string* text)
{
    // memchr searches only the bytes left in the image, so an unterminated text fails instead of
    // running past the end.
    if (offset < 56 || offset >= size)
        return false;
    const void* end = memchr(data + offset, 0, size - offset);
    if (!end)
        return false;
    text->assign(reinterpret_cast<const char*>(data + offset), static_cast<const uint8_t*>(end) - (data + offset));
    return true;
}

// The names of one bucket table by their indices: every index below limit,
// present once, every name in the bucket its hash selects. The names take
// their bytes (with terminators) from *nameBytes.
bool ReadNames(const uint8_t* data, size_t size, uint32_t tableField, uint32_t countField, const char* what,
               size_t* nameBytes, std::vector<std::string>* names, std::string* error)
{
    // tableField and countField are header offsets: 32 and 24 for string ids, 48 and 40 for
    // regions.
    const uint64_t table = LtbU32(data, tableField);
    const uint64_t buckets = LtbU32(data, countField);
    if (!InImage(table, buckets, 8, size))
        return ReadFail(error, std::string("the ") + what + " bucket table lies outside the file");
    std::vector<std::pair<uint32_t, std::string>> found;
    for (uint64_t b = 0; b < buckets; ++b) {
        const uint64_t bucket = LtbU32(data, table + 8 * b);
        if (!InImage(bucket, 1, 16, size))
            return ReadFail(error, std::string("a ") + what + " bucket lies outside the file");
        const uint64_t n = LtbU32(data, bucket);
        // The list offset is relative to the bucket and added in 64 bits, so the sum cannot wrap
        // before InImage checks it.
        const uint64_t list = bucket + LtbU32(data, bucket + 8);
        if (!InImage(list, n, 8, size))
            return ReadFail(error, std::string("a ") + what + " bucket's entry list lies outside the file");
        // Each entry holds its own index: no table has more entries than bytes.
        if (found.size() + n > size)
            return ReadFail(error, std::string("the ") + what + " entries outnumber the bytes of the file");
        for (uint64_t k = 0; k < n; ++k) {
            const uint64_t entry = bucket + LtbU32(data, list + 8 * k);
            if (!InImage(entry, 1, 16, size))
                return ReadFail(error, std::string("a ") + what + " entry lies outside the file");
            std::string name;
            if (!TextAt(data, size, entry + LtbU32(data, entry + 8), &name))
                return ReadFail(error, std::string("a ") + what + " name is not a text after the header");
            // Names share no bytes in a sound table.
            if (name.size() >= *nameBytes)
                return ReadFail(error, "the names together are longer than the file");
            *nameBytes -= name.size() + 1;
            // buckets is nonzero here, because the loop runs only while b < buckets.
            if (NameHash(name) % buckets != b)
                return ReadFail(error,
                                std::string("the ") + what + " \"" + name + "\" is not in the bucket of its hash");
            // The stored index is checked only once every bucket has been read, against the total
            // number found.
            found.emplace_back(LtbU32(data, entry), name);
        }
    }
    // The indices must form a permutation of 0..n-1: any gap or duplicate fails.
    names->assign(found.size(), std::string());
    std::vector<bool> seen(found.size(), false);
    for (const auto& f : found) {
        if (f.first >= found.size() || seen[f.first])
            return ReadFail(error, std::string("the ") + what + " indices are not 0.." +
                                       std::to_string(found.size()) + " - 1 once each");
        seen[f.first] = true;
        (*names)[f.first] = f.second;
    }
    return true;
}

// Undoes Unescape. A space is escaped only at either end of the text, so a one-space text prints
// as \s.
std::string EscapeText(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == ' ' && (i == 0 || i + 1 == text.size()))
            out += "\\s";  // blanks at the ends are dropped unless escaped
        else
            out += c;
    }
    return out;
}

}  // namespace

bool ReadLtb(const uint8_t* data, size_t size, LtbTable* table, std::string* error)
{
    // At least 56 bytes are required before anything is read, which keeps every fixed header read
    // below byte 52 inside the data.
    if (!data || size < 56)
        return ReadFail(error, "a string table holds at least its 56-byte header, this one " + std::to_string(size));
    LtbTable result;
    // One byte budget is shared by both ReadNames calls, so ids and regions together cannot claim
    // more name bytes than the file has.
    size_t nameBytes = size;
    if (!ReadNames(data, size, 32, 24, "string id", &nameBytes, &result.ids, error) ||
        !ReadNames(data, size, 48, 40, "region", &nameBytes, &result.regions, error))
        return false;
    const uint64_t ids = LtbU32(data, 4);
    const uint64_t texts = LtbU32(data, 8);
    const uint64_t textTable = LtbU32(data, 16);
    // The header counts must match the names found: texts must equal ids times regions.
    if (ids != result.ids.size() || texts != ids * result.regions.size())
        return ReadFail(error, std::to_string(texts) + " texts and " + std::to_string(ids) + " string ids do not match " +
                                   std::to_string(result.ids.size()) + " named ids in " +
                                   std::to_string(result.regions.size()) + " regions");
    if (!InImage(textTable, texts, 8, size))
        return ReadFail(error, "the text table lies outside the file");
    result.texts.assign(result.regions.size(), std::vector<std::string>(result.ids.size()));
    // The loop runs only when texts is nonzero, which implies ids is nonzero, so i / ids is
    // defined. With 3 ids, i = 5 gives region 1 and id 2.
    for (uint64_t i = 0; i < texts; ++i) {
        if (!TextAt(data, size, LtbU32(data, textTable + 8 * i), &result.texts[i / ids][i % ids]))
            return ReadFail(error, "text " + std::to_string(i) + " is not a text after the header");
    }
    *table = std::move(result);
    return true;
}

// Empty texts are left out; ParseLtbSource leaves any unnamed region empty, so nothing is lost.
// Each id block is preceded by a blank line.
std::string FormatLtbSource(const LtbTable& table)
{
    std::string out = "@regions";
    for (const std::string& region : table.regions)
        out += " " + region;
    out += "\n";
    for (size_t i = 0; i < table.ids.size(); ++i) {
        out += "\n[" + table.ids[i] + "]\n";
        for (size_t r = 0; r < table.regions.size(); ++r) {
            const std::string& text = r < table.texts.size() && i < table.texts[r].size() ? table.texts[r][i] : "";
            if (!text.empty())
                out += table.regions[r] + " = " + EscapeText(text) + "\n";
        }
    }
    return out;
}

}  // namespace bvtools
