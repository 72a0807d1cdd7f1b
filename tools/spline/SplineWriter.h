// Spline records: the Bezier path records of a level layout's spline table.
//
// Record layout (little-endian), as the engine reads it:
//    0   u8       relocated flag, 0 as written
//   36   f32      total length
//   40   f32      lookup step: the length covered by one lookup entry
//   48   u32      offset of the lookup table from the record start
//   56   u32      segment count N
//   64   u32      offset of the segment array from the record start
// The writer puts the lookup table right after a 72-byte header (every other
// header byte 0) and the N 56-byte segments after it. Segment: p0, p1, p2, p3
// (3 x f32 each), f32 length, f32 start distance along the spline. Lookup
// entry k (one u32 per step) is the segment that holds distance k x step;
// there are floor(length / step) + 1 entries, at least as many as a
// look-up reaches.
//
// Source format (bvspline SOURCE.txt OUT.spl), one item a line, "#" starts a
// comment:
//   point X Y Z     a control point; N segments take 3N + 1 points, each
//                   segment starting at the last point of the one before
//   step S          optional: the lookup step (default: the shortest segment
//                   length, so no step spans more than two segments)
// Segment lengths are measured over 100 straight chords. Errors name the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bvtools {

constexpr uint32_t kSplineHeaderSize = 72;
constexpr uint32_t kSplineSegmentSize = 56;

struct SplineSegment {
    float p[4][3] = {};
    float length = 0.0f;
    float start = 0.0f;
};

struct SplineRecord {
    std::vector<SplineSegment> segments;
    float length = 0.0f;
    float step = 0.0f;
    std::vector<uint32_t> lookup;
};

// A spline through the points (3N + 1 of them, N >= 1): control points set,
// then completed (below). False with a message otherwise.
bool MakeSpline(const std::vector<std::vector<float>>& points, float step, SplineRecord* record, std::string* error);
// Measures every segment, sets the starts and the total length, picks the
// step when step is 0 and builds the lookup table. False with a message when
// the step or a length is not positive and finite.
bool CompleteSpline(SplineRecord* record, float step, std::string* error);
// The record's bytes exactly as stored (fields taken as they are, so tests
// may write inconsistent records).
std::vector<uint8_t> BuildSplineRecord(const SplineRecord& record);
// Reads a record back under the engine's rules (qmSpline::Relocate): false
// with a message for exactly the records the engine refuses. The lookup
// table read is the part a look-up can reach (qmSpline::GetLookupEntryCount
// entries; the writer may have stored one more).
bool ReadSplineRecord(const uint8_t* data, size_t size, SplineRecord* record, std::string* error);

bool ParseSplineSource(const std::string& source, SplineRecord* record, std::string* error);
// A readable listing of a record (what --list prints).
std::string FormatSplineRecord(const SplineRecord& record);

}  // namespace bvtools
