/*
 * Converts between OBJ-style source text, ClbRecord lists and the engine's static collision bytes.
 * ParseClbSource keeps one vertex list for the whole file and, per record, a map from file vertex
 * to record vertex, so each record copies only the vertices its faces use. BuildClb lays out the
 * fixed record array and then appends one shape block per record. ReadClb reads a set back only
 * after Format::Check accepts it. FormatClb renumbers each record's vertices into file-wide
 * numbers so its output parses again.
 */
#include "clb/ClbWriter.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "files/qmStaticCollisionFormat.h"

namespace bvtools {

namespace {

typedef qmStaticCollisionFormat Format;

// Records start at byte 16, right after the file header.
constexpr uint32_t kRecordArrayOffset = 16;
// Size of the header that starts each shape block; its vertex array follows at this offset within
// the block.
constexpr uint32_t kShapeHeaderWritten = 32;

// Stores v little-endian in out[at..at+3]; out must already be that long.
void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
    out[at + 2] = static_cast<uint8_t>(v >> 16);
    out[at + 3] = static_cast<uint8_t>(v >> 24);
}

// p[3] is widened before the 24-bit shift so its top bit does not shift into the sign of an int.
uint32_t ReadU32(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

std::string LineError(size_t line, const std::string& text)
{
    return "line " + std::to_string(line) + ": " + text;
}

// A whole-token unsigned number (decimal or 0x hex) up to max.
bool ParseUnsigned(const std::string& token, uint64_t max, uint64_t* out)
{
    // Signs are refused up front because strtoull accepts a leading minus and returns the negated
    // value.
    if (token.empty() || token[0] == '-' || token[0] == '+')
        return false;
    errno = 0;
    char* end = nullptr;
    // Base 0 takes decimal, 0x hex and also leading-zero octal, so "010" reads as 8.
    const unsigned long long v = strtoull(token.c_str(), &end, 0);
    // The whole token must be used and fit max: "255" passes for flags, "256" and "12x" fail.
    if (errno != 0 || end == token.c_str() || *end != '\0' || v > max)
        return false;
    *out = v;
    return true;
}

// A whole-token finite float.
bool ParseFloat(const std::string& token, float* out)
{
    char* end = nullptr;
    // "nan" and "inf" parse here but fail the finiteness test below.
    const float v = strtof(token.c_str(), &end);
    // Too large comes back infinite; tiny values keep their subnormal result.
    if (end == token.c_str() || *end != '\0' || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

// A face corner "A", "A/T", "A//N" or "A/T/N": the vertex number A.
bool ParseCorner(const std::string& token, long long vertexCount, long long* index)
{
    // Only the text before the first slash counts: "7/2/3" and "7//3" give "7", while "/3" gives
    // nothing and fails.
    const std::string first = token.substr(0, token.find('/'));
    if (first.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long long v = strtoll(first.c_str(), &end, 10);
    if (errno != 0 || end == first.c_str() || *end != '\0' || v == 0)
        return false;
    // With 10 vertices read so far, "3" resolves to 2, "-1" to 9 and "-11" to -1, which is
    // refused; 0 is refused above.
    const long long resolved = v > 0 ? v - 1 : vertexCount + v;
    if (resolved < 0 || resolved >= vertexCount)
        return false;
    *index = resolved;
    return true;
}

// The record under construction. local assigns each file vertex its index in this record on first
// use.
struct Building {
    ClbRecord record;
    std::map<long long, uint32_t> local;  // source vertex -> record vertex
};

}  // namespace

bool ParseClbSource(const std::string& source, std::vector<ClbRecord>* records, std::string* error)
{
    // On failure, records may still hold the records finished before the bad line.
    records->clear();
    std::vector<float> vertices;  // every v line, x y z
    Building current;
    // Faces before the first o or g line go to this record.
    current.record.name = "default";
    size_t triangles = 0;
    // A record without triangles is dropped. The reset gives collide_as 1 and flags 0 again, so
    // those settings never carry over to the next record.
    auto finish = [&] {
        if (!current.record.indices.empty())
            records->push_back(current.record);
        current = Building();
    };

    std::istringstream in(source);
    std::string line;
    size_t lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        // Everything from the first "#" is cut before splitting, even in the middle of a line.
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::vector<std::string> tokens;
        for (std::string w; words >> w;)
            tokens.push_back(w);
        if (tokens.empty())
            continue;
        const std::string& key = tokens[0];
        if (key == "o" || key == "g") {
            finish();
            std::string name;
            // A multi-word name is rejoined with single spaces, so runs of spaces collapse to one.
            for (size_t i = 1; i < tokens.size(); ++i)
                name += (i > 1 ? " " : "") + tokens[i];
            current.record.name = name.empty() ? "default" : name;
        } else if (key == "collide_as") {
            uint64_t v = 0;
            if (tokens.size() != 2 || !ParseUnsigned(tokens[1], 0xFFFFFFFFull, &v)) {
                *error = LineError(lineNumber, "collide_as takes one mask of at most 32 bits");
                return false;
            }
            current.record.collideAs = static_cast<uint32_t>(v);
        } else if (key == "flags") {
            uint64_t v = 0;
            if (tokens.size() != 2 || !ParseUnsigned(tokens[1], 255, &v)) {
                *error = LineError(lineNumber, "flags takes one number from 0 to 255");
                return false;
            }
            current.record.flags = static_cast<uint8_t>(v);
        } else if (key == "v") {
            float xyz[3];
            // Tokens after z, such as an OBJ w, are ignored.
            if (tokens.size() < 4 || !ParseFloat(tokens[1], &xyz[0]) || !ParseFloat(tokens[2], &xyz[1]) ||
                !ParseFloat(tokens[3], &xyz[2])) {
                *error = LineError(lineNumber, "a vertex takes three finite numbers");
                return false;
            }
            vertices.insert(vertices.end(), xyz, xyz + 3);
        } else if (key == "f") {
            if (tokens.size() < 4) {
                *error = LineError(lineNumber, "a face takes at least three vertices");
                return false;
            }
            // Only vertices read above count, so a face cannot name a later vertex.
            const long long count = static_cast<long long>(vertices.size() / 3);
            std::vector<uint32_t> corners;
            for (size_t i = 1; i < tokens.size(); ++i) {
                long long index = 0;
                if (!ParseCorner(tokens[i], count, &index)) {
                    *error = LineError(lineNumber, "\"" + tokens[i] + "\" names no vertex given so far");
                    return false;
                }
                // The first use copies the vertex's xyz into the record and gives it the next
                // local index; later uses reuse that index.
                auto found = current.local.find(index);
                if (found == current.local.end()) {
                    const uint32_t local = static_cast<uint32_t>(current.record.vertices.size() / 3);
                    found = current.local.emplace(index, local).first;
                    current.record.vertices.insert(current.record.vertices.end(), vertices.begin() + index * 3,
                                                   vertices.begin() + index * 3 + 3);
                }
                corners.push_back(found->second);
            }
            // Fan split: corners a b c d give (a,b,c) and (a,c,d), so n corners make n-2
            // triangles.
            for (size_t i = 1; i + 1 < corners.size(); ++i) {
                current.record.indices.push_back(corners[0]);
                current.record.indices.push_back(corners[i]);
                current.record.indices.push_back(corners[i + 1]);
                ++triangles;
            }
        }
        // Any other OBJ line (vt, vn, s, usemtl, mtllib, l, p ...) is ignored.
    }
    finish();
    // Counted over the whole file; each accepted face adds at least one triangle.
    if (triangles == 0) {
        *error = "the source has no face";
        return false;
    }
    return true;
}

std::vector<uint8_t> BuildClb(const std::vector<ClbRecord>& records)
{
    // Only the header and record array are sized here; each shape block is appended after them.
    std::vector<uint8_t> out(kRecordArrayOffset + records.size() * Format::kRecordSize, 0);
    PutU32(out, Format::kHeader_Count, static_cast<uint32_t>(records.size()));
    PutU32(out, Format::kHeader_Records, kRecordArrayOffset);
    for (size_t i = 0; i < records.size(); ++i) {
        const ClbRecord& r = records[i];
        const size_t record = kRecordArrayOffset + i * Format::kRecordSize;
        // A block starts at the current end of out, so every record's shape offset is measured
        // from the start of the file.
        const size_t block = out.size();
        const uint32_t vertexCount = static_cast<uint32_t>(r.vertices.size() / 3);
        const uint32_t triangleCount = static_cast<uint32_t>(r.indices.size() / 3);
        // Offset of the triangle array within the block: the 32-byte header plus the vertex array.
        const uint32_t triangles = kShapeHeaderWritten + vertexCount * Format::kVertexSize;
        // resize zero-fills, which leaves the block header's unwritten bytes at 0.
        out.resize(block + triangles + triangleCount * Format::kTriangleSize, 0);
        PutU32(out, record + Format::kRecord_CollideAs, r.collideAs);
        out[record + Format::kRecord_Flags] = r.flags;
        PutU32(out, record + Format::kRecord_Shape, static_cast<uint32_t>(block));
        PutU32(out, block + Format::kShape_VertexCount, vertexCount);
        PutU32(out, block + Format::kShape_Vertices, kShapeHeaderWritten);
        PutU32(out, block + Format::kShape_TriangleCount, triangleCount);
        PutU32(out, block + Format::kShape_Triangles, triangles);
        for (uint32_t v = 0; v < vertexCount * 3; ++v) {
            uint32_t bits;
            // The float's bits are copied unchanged and stored little-endian.
            memcpy(&bits, &r.vertices[v], 4);
            PutU32(out, block + kShapeHeaderWritten + v * 4, bits);
        }
        for (uint32_t t = 0; t < triangleCount * 3; ++t)
            PutU32(out, block + triangles + t * 4, r.indices[t]);
    }
    return out;
}

bool ReadClb(const uint8_t* data, size_t size, std::vector<ClbRecord>* records, std::string* error)
{
    records->clear();
    u32 count = 0;
    // Sizes past 32 bits are refused before Format::Check is called. Check returns null on success
    // and sets count.
    const char* problem = size <= 0xFFFFFFFFu ? Format::Check(data, static_cast<u32>(size), &count)
                                              : "the file is larger than the engine reads";
    if (problem) {
        *error = problem;
        return false;
    }
    for (u32 i = 0; i < count; ++i) {
        const uint8_t* record = Format::GetRecord(data, i);
        const uint8_t* block = Format::GetShapeBlock(data, record);
        ClbRecord r;
        r.name = "record" + std::to_string(i);
        r.collideAs = Format::GetCollideAs(record);
        r.flags = Format::GetFlags(record);
        const uint32_t vertexCount = ReadU32(block + Format::kShape_VertexCount);
        // Both array offsets are relative to the block, matching what BuildClb writes.
        const uint8_t* vertices = block + ReadU32(block + Format::kShape_Vertices);
        const uint32_t triangleCount = ReadU32(block + Format::kShape_TriangleCount);
        const uint8_t* triangles = block + ReadU32(block + Format::kShape_Triangles);
        r.vertices.resize(static_cast<size_t>(vertexCount) * 3);
        for (size_t v = 0; v < r.vertices.size(); ++v) {
            const uint32_t bits = ReadU32(vertices + v * 4);
            memcpy(&r.vertices[v], &bits, 4);
        }
        r.indices.resize(static_cast<size_t>(triangleCount) * 3);
        for (size_t t = 0; t < r.indices.size(); ++t)
            r.indices[t] = ReadU32(triangles + t * 4);
        records->push_back(std::move(r));
    }
    return true;
}

std::string FormatClb(const std::vector<ClbRecord>& records)
{
    std::string text = "# " + std::to_string(records.size()) + " static collision records\n";
    char buffer[128];
    // OBJ numbers vertices from 1 across the whole file, so each record's indices are shifted by
    // the vertex counts of the records before it. For example, if the first record has 4 vertices,
    // the second record's index 0 is written as 5.
    size_t base = 1;  // source vertices are numbered from 1 across the file
    for (const ClbRecord& r : records) {
        snprintf(buffer, sizeof(buffer), "\no %s\ncollide_as 0x%X\nflags %u\n", r.name.c_str(), r.collideAs,
                 static_cast<unsigned>(r.flags));
        text += buffer;
        const size_t vertexCount = r.vertices.size() / 3;
        for (size_t v = 0; v < vertexCount; ++v) {
            // %.9g prints enough significant digits for each float to parse back to the same
            // value.
            snprintf(buffer, sizeof(buffer), "v %.9g %.9g %.9g\n", r.vertices[v * 3], r.vertices[v * 3 + 1],
                     r.vertices[v * 3 + 2]);
            text += buffer;
        }
        // A trailing group of fewer than three indices is not written.
        for (size_t t = 0; t + 2 < r.indices.size(); t += 3) {
            snprintf(buffer, sizeof(buffer), "f %zu %zu %zu\n", base + r.indices[t], base + r.indices[t + 1],
                     base + r.indices[t + 2]);
            text += buffer;
        }
        base += vertexCount;
    }
    return text;
}

}  // namespace bvtools
