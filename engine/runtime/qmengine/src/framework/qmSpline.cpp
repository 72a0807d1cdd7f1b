/*
 * Reads a spline record in place, by byte offsets from its first byte. Relocate checks the header,
 * the segment array and the lookup table against the size it is given, and sets the relocated flag
 * only when every check passes. GetSegment and GetPointAtPercent do nothing until that flag is
 * set. A distance along the spline becomes a lookup entry through LookupIndex; that entry names a
 * segment, and the distance within the segment becomes its own 0..1 parameter. GetPercentNearest
 * approximates each segment by its straight chord from p0 to p3.
 */
#include "framework/qmSpline.h"

#include <cmath>
#include <cstring>

#include "base/qmAssert.h"

f32 qmSpline::ReadF32(u32 offset) const
{
    // memcpy reads the field's bytes whatever the alignment of the record, which may sit anywhere
    // in its layout file.
    f32 value;
    memcpy(&value, m_bytes + offset, sizeof(value));
    return value;
}

u32 qmSpline::ReadU32(u32 offset) const
{
    u32 value;
    memcpy(&value, m_bytes + offset, sizeof(value));
    return value;
}

// A NaN or negative quotient fails q >= 0 and gives entry 0. Quotients too large for a u32
// saturate at 0xFFFFFFFF. Example: distance 25 with step 10 gives q = 2.5 and entry 2.
u32 qmSpline::LookupIndex(f32 distance, f32 step)
{
    const f32 q = distance / step;
    if (!(q >= 0.0f))
        return 0;
    if (q >= 4294967040.0f)
        return 0xFFFFFFFFu;
    return static_cast<u32>(q);
}

u64 qmSpline::GetLookupEntryCount(f32 length, f32 step)
{
    // Example: length 100 with step 10 gives 99.999 / 10 = 9.9999, which is entry 9, so 10
    // entries. The u64 keeps a saturated entry plus one from wrapping to 0.
    return static_cast<u64>(LookupIndex(length * kMaxPercent, step)) + 1;
}

bool qmSpline::Relocate(u32 size)
{
    const char* problem = nullptr;
    if (size < kHeaderSize) {
        problem = "the record is shorter than its header";
    } else {
        const f32 length = GetLength();
        const f32 step = GetLookupStep();
        const u32 count = GetSegmentCount();
        // The offsets are widened to u64 so the sums below, such as offset + count x 56, cannot
        // wrap before they are compared with size.
        const u64 segments = ReadU32(kOffset_Segments);
        const u64 lookup = ReadU32(kOffset_LookupTable);
        if (!std::isfinite(length) || length < 0.0f) {
            problem = "the length is not a finite non-negative number";
        } else if (count != 0 && (segments < kHeaderSize || segments + static_cast<u64>(count) * kSegmentSize > size)) {
            problem = "the segment array lies outside the record";
        } else if (count != 0 && (!std::isfinite(step) || step <= 0.0f)) {
            problem = "the lookup step is not a positive finite number";
        } else if (count != 0) {
            const u64 entries = GetLookupEntryCount(length, step);
            if (lookup < kHeaderSize || lookup + entries * 4 > size) {
                problem = "the lookup table lies outside the record";
            } else {
                // Every entry must name a real segment, because SegmentIndexAt returns the entry
                // without checking it.
                for (u64 e = 0; e < entries && !problem; ++e) {
                    u32 index;
                    memcpy(&index, Record() + lookup + e * 4, sizeof(index));
                    if (index >= count)
                        problem = "a lookup entry names a segment that does not exist";
                }
            }
            // Each segment has 14 floats (four points, its length and its start), and all of them
            // must be finite.
            for (u64 i = 0; i < count && !problem; ++i) {
                f32 values[kSegmentSize / 4];
                memcpy(values, Record() + segments + i * kSegmentSize, sizeof(values));
                for (f32 value : values)
                    if (!std::isfinite(value))
                        problem = "a segment holds a value that is not a finite number";
            }
        }
    }
    QM_ASSERT_TEXT(problem == nullptr, "qmSpline::Relocate", "qmSpline::Relocate(ERROR) Bad spline record: %s\n",
                   problem ? problem : "");
    if (problem)
        return false;
    // The flag is written only on success, so a failed check leaves whatever value was stored
    // there.
    m_bytes[kOffset_Relocated] = 1;
    return true;
}

bool qmSpline::GetSegment(u32 i, qmBezierSegment& out, f32* length, f32* start) const
{
    if (!IsRelocated() || i >= GetSegmentCount())
        return false;
    // The array offset is resolved from the record's start on every call; Relocate has already
    // bounded it and i within the record.
    const u8* segment = Record() + ReadU32(kOffset_Segments) + static_cast<size_t>(i) * kSegmentSize;
    f32 values[14];
    memcpy(values, segment, sizeof(values));
    out.m_p0 = qmVec(values[0], values[1], values[2]);
    out.m_p1 = qmVec(values[3], values[4], values[5]);
    out.m_p2 = qmVec(values[6], values[7], values[8]);
    out.m_p3 = qmVec(values[9], values[10], values[11]);
    if (length)
        *length = values[12];
    if (start)
        *start = values[13];
    return true;
}

u32 qmSpline::SegmentIndexAt(f32 distance) const
{
    const f32 step = GetLookupStep();
    // Both entries are clamped to the last entry Relocate checked. Example: length 100, step 10,
    // distance 100 gives entry 10, which becomes 9.
    u32 entry = LookupIndex(distance, step);
    const u32 last = LookupIndex(GetLength() * kMaxPercent, step);
    if (entry > last)
        entry = last;
    u32 index;
    memcpy(&index, Record() + ReadU32(kOffset_LookupTable) + static_cast<size_t>(entry) * 4, sizeof(index));
    return index;
}

void qmSpline::GetPointAtPercent(qmVec& out, f32 t) const
{
    out = qmVec();
    const bool usable = IsRelocated() && GetSegmentCount() != 0;
    QM_ASSERT_TEXT(usable, "IsRelocated() && GetSegmentCount() != 0",
                   "qmSpline::GetPointAtPercent(ERROR) The spline is not relocated or has no segments\n");
    if (!usable)
        return;

    // A NaN t also fails this test and becomes 0.
    if (!(t >= 0.0f))
        t = 0.0f;
    else if (t >= 1.0f)
        t = kMaxPercent;
    // Example: length 100 with t 0.45 gives distance 45.
    const f32 distance = GetLength() * t;
    u32 i = SegmentIndexAt(distance);

    qmBezierSegment segment;
    f32 length = 0.0f;
    f32 start = 0.0f;
    GetSegment(i, segment, &length, &start);
    // The lookup entry covers a whole step, so the distance may already lie
    // in the following segment; the last segment has none after it.
    if (length < distance - start && i + 1 < GetSegmentCount()) {
        ++i;
        GetSegment(i, segment, &length, &start);
    }
    // Example: a segment with start 30, length 20 and distance 45 gives u = 15 / 20 = 0.75. A
    // segment of length 0 uses u = 0 and so avoids dividing by zero.
    f32 u = length > 0.0f ? (distance - start) / length : 0.0f;
    if (!(u >= 0.0f))
        u = 0.0f;
    else if (u > 1.0f)
        u = 1.0f;
    segment.GetPoint(u, out);
}

f32 qmSpline::GetPercentNearest(const qmVec& point) const
{
    if (!IsRelocated())
        return 0.0f;
    const u32 count = GetSegmentCount();
    const f32 total = GetLength();
    if (count == 0 || !(total > 0.0f))
        return 0.0f;

    // The starting value is the largest finite float, so the first segment's distance always
    // replaces it.
    f32 best = 3.4028235e38f;
    f32 result = 0.0f;
    for (u32 i = 0; i < count; ++i) {
        qmBezierSegment segment;
        f32 length = 0.0f;
        f32 start = 0.0f;
        GetSegment(i, segment, &length, &start);
        const qmVec chord = segment.m_p3 - segment.m_p0;
        const qmVec toPoint = point - segment.m_p0;
        // Projecting onto the chord: along / chordSq is the fraction of the chord where the
        // point's foot lies.
        const f32 along = qmVec::Dot(toPoint, chord);
        const f32 chordSq = chord.LengthSquared();
        f32 distSq;
        f32 percent;
        // This branch also takes zero-length chords (along and chordSq both 0), so the division
        // below never sees chordSq 0.
        if (along <= 0.0f) {
            distSq = toPoint.LengthSquared();
            percent = start / total;
        } else if (along >= chordSq) {
            distSq = (point - segment.m_p3).LengthSquared();
            percent = (start + length) / total;
        } else {
            const f32 r = along / chordSq;
            const qmVec onChord = segment.m_p0 + chord * r;
            distSq = (point - onChord).LengthSquared();
            // The percent uses the chord length, not the arc length. Example: start 10, chord
            // length 20, r 0.5 and total 100 give (10 + 10) / 100 = 0.2.
            percent = (start + std::sqrt(chordSq) * r) / total;
        }
        // The strict less-than keeps the earlier segment when two are equally near.
        if (distSq < best) {
            best = distSq;
            result = percent;
        }
    }
    return result;
}
