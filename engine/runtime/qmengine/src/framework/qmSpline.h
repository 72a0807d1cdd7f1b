// qmSpline: a path of cubic Bezier segments, stored as a record in a level
// layout's spline table and referenced from entity descriptions; path
// followers walk it by percent of its length.
//
// The record is used in place. Little-endian, offsets from its first byte:
//    0  u8   relocated flag (0 as stored, 1 once checked by Relocate)
//   36  f32  total length
//   40  f32  lookup step: the length covered by one lookup entry
//   48  u32  offset of the lookup table (one u32 segment index per step)
//   56  u32  segment count
//   64  u32  offset of the segment array
// Segment (56 bytes): control points p0, p1, p2, p3 (3 x f32 each, at 0, 12,
// 24, 36), f32 length at 48, f32 start distance along the spline at 52.
//
// The two offsets stay offsets in memory and are resolved when read;
// Relocate checks every offset, count, lookup entry and segment value
// against the bytes the record may use before the look-ups trust them.
#pragma once

#include "base/qmTypes.h"
#include "math/qmBezierSegment.h"
#include "math/qmVec.h"

class qmSpline {
public:
    enum {
        kOffset_Relocated = 0,
        kOffset_Length = 36,
        kOffset_LookupStep = 40,
        kOffset_LookupTable = 48,
        kOffset_SegmentCount = 56,
        kOffset_Segments = 64,
        // Bytes of the header that are read.
        kHeaderSize = 68,
        kSegmentSize = 56,
        kSegmentOffset_Length = 48,
        kSegmentOffset_Start = 52,
    };

    // The percent used for t of 1 or more.
    static constexpr f32 kMaxPercent = 0.99999f;

    // The record at data (no copy; data must stay valid).
    static qmSpline* FromData(void* data) { return reinterpret_cast<qmSpline*>(data); }
    static const qmSpline* FromData(const void* data) { return reinterpret_cast<const qmSpline*>(data); }

    // Checks the record against the size bytes it may use from its first
    // byte (the rest of its layout file): a finite, non-negative length and,
    // with segments, a positive finite step, the segment array and the
    // lookup table (GetLookupEntryCount entries) after the header and inside
    // the size, every lookup entry below the segment count and every
    // segment's points, length and start finite. Without segments nothing
    // past the header is read. Valid: the relocated flag becomes 1 and true.
    // Invalid: reported, the flag stays as it was and false.
    bool Relocate(u32 size);
    // The lookup entries a look-up can reach on a spline of that length and
    // (positive, finite) step: the entry of length x kMaxPercent and all
    // before it. A table may hold more; the rest is never read.
    static u64 GetLookupEntryCount(f32 length, f32 step);
    bool IsRelocated() const { return m_bytes[kOffset_Relocated] == 1; }

    f32 GetLength() const { return ReadF32(kOffset_Length); }
    f32 GetLookupStep() const { return ReadF32(kOffset_LookupStep); }
    u32 GetSegmentCount() const { return ReadU32(kOffset_SegmentCount); }
    // Segment i of a relocated spline (false and nothing written otherwise).
    bool GetSegment(u32 i, qmBezierSegment& out, f32* length, f32* start) const;

    // The point at t x length along the spline. t below 0 (or NaN) is 0; t
    // of 1 or more is 0.99999. The lookup entry of that distance names the
    // segment; when the distance lies past that segment's end the next
    // segment is used (never past the last one), and the segment's own
    // parameter is kept within 0..1. A spline that is not relocated or has
    // no segments is reported and gives (0, 0, 0).
    void GetPointAtPercent(qmVec& out, f32 t) const;
    // The percent (0..1) of the spline nearest to point, judged on each
    // segment's chord p0 -> p3. No segments (or not relocated, or a length
    // of 0): 0.
    f32 GetPercentNearest(const qmVec& point) const;

private:
    qmSpline() = delete;
    ~qmSpline() = delete;

    f32 ReadF32(u32 offset) const;
    u32 ReadU32(u32 offset) const;
    // The record's bytes from its first one: the tables lie past the header
    // member, so they are reached from the record's address, not through
    // the member array.
    const u8* Record() const { return reinterpret_cast<const u8*>(this); }
    // The lookup entry a distance falls in, for a valid step.
    static u32 LookupIndex(f32 distance, f32 step);
    u32 SegmentIndexAt(f32 distance) const;

    u8 m_bytes[kHeaderSize];
};
