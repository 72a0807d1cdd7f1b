// Static collision record sets (.clb): the level's collision triangles as the
// engine reads them (layout in files/qmStaticCollisionFormat.h).
//
// The writer puts the 12-byte header (relocated flag 0, record count, record
// array offset 16), the 32-byte records from byte 16 (bytes 0-15, 21-23 and
// 28-31 zero), then one shape block per record: a 32-byte header (vertex
// count, vertex array offset 32, triangle count, triangle array offset, the
// other bytes zero), the vertices and the triangles. Every offset is a
// multiple of 4.
//
// Source format (bvclb SOURCE OUT.clb): Wavefront OBJ text with two lines of
// its own; "#" starts a comment.
//   o NAME | g NAME    starts a record (faces before the first one go into a
//                      record of their own); a record without faces is dropped
//   collide_as MASK    the current record's collide-as mask (u32, decimal or
//                      0x hex; default 1, bit 0 being level geometry)
//   flags N            the current record's flag byte (0..255; default 0)
//   v X Y Z            a vertex (further numbers, such as a w, are ignored)
//   f A B C ...        a face over vertices numbered from 1 in file order
//                      (negative: counted back from the last vertex; "A/T/N"
//                      forms keep only A); polygons are split into a fan
// Other OBJ lines (vt, vn, s, usemtl, mtllib, ...) are ignored. Each record
// keeps the vertices its faces use, in order of first use. Errors name the
// line; a source without a single face is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bvtools {

struct ClbRecord {
    std::string name;
    uint32_t collideAs = 1;
    uint8_t flags = 0;
    std::vector<float> vertices;     // x, y, z per vertex
    std::vector<uint32_t> indices;  // three per triangle, into vertices
};

// Source text -> records; false with a message naming the line.
bool ParseClbSource(const std::string& source, std::vector<ClbRecord>* records, std::string* error);
// The records' bytes exactly as stored (fields as they are: tests may write
// records the engine refuses).
std::vector<uint8_t> BuildClb(const std::vector<ClbRecord>& records);
// Reads a set back (names are not stored: records are named record0,
// record1, ...); false with a message for a set the engine's check refuses.
bool ReadClb(const uint8_t* data, size_t size, std::vector<ClbRecord>* records, std::string* error);
// Records -> source text. A set the writer made from a source compiles back
// to the same bytes (each record's vertices in order of first use).
std::string FormatClb(const std::vector<ClbRecord>& records);

}  // namespace bvtools
