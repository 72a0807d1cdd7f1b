/*
 * Turns spline text into stored spline records and reads stored records back. ParseSplineSource
 * collects control points and an optional step, and MakeSpline groups the points into cubic Bezier
 * segments. CompleteSpline then measures the segments and fills the distance lookup table, and
 * BuildSplineRecord lays the record out as bytes. In the other direction, ReadSplineRecord checks
 * a byte image and rebuilds a SplineRecord, which FormatSplineRecord prints as text. Failures
 * return false, with a message through Fail.
 */
#include "spline/SplineWriter.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "framework/qmSpline.h"
#include "pak/SourceText.h"

namespace bvtools {

namespace {

// The writer refuses lookup tables longer than this.
constexpr uint64_t kMaxLookupEntries = 1u << 20;

// Stores v little-endian into four bytes that must already exist at at; 0x01020304 becomes 04 03
// 02 01.
void PutU32At(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Copies the float's bit pattern through memcpy rather than a pointer cast, so the bits are stored
// unchanged.
void PutF32At(std::vector<uint8_t>& out, size_t at, float f)
{
    uint32_t v;
    memcpy(&v, &f, sizeof(v));
    PutU32At(out, at, v);
}

float GetF32(const uint8_t* p)
{
    const uint32_t v = GetU32(p);
    float f;
    memcpy(&f, &v, sizeof(f));
    return f;
}

// Evaluates the cubic Bezier with Bernstein weights; at u = 0.5 they are 0.125, 0.375, 0.375 and
// 0.125, which sum to 1, so the point is a weighted average of the four control points.
void BezierPoint(const SplineSegment& s, float u, float out[3])
{
    const float a = 1.0f - u;
    const float w0 = a * a * a, w1 = 3.0f * u * a * a, w2 = 3.0f * u * u * a, w3 = u * u * u;
    for (int c = 0; c < 3; ++c)
        out[c] = w0 * s.p[0][c] + w1 * s.p[1][c] + w2 * s.p[2][c] + w3 * s.p[3][c];
}

// Sums 100 straight chords between the points at u = 0, 0.01, ..., 1. A chord is never longer than
// the curve it spans, so the result is at or below the true arc length. Evenly spaced control
// points on a line from 0 to 3 give 3, up to float rounding.
float MeasureSegment(const SplineSegment& s)
{
    float length = 0.0f;
    float prev[3];
    BezierPoint(s, 0.0f, prev);
    for (int i = 1; i <= 100; ++i) {
        float cur[3];
        BezierPoint(s, static_cast<float>(i) / 100.0f, cur);
        const float dx = cur[0] - prev[0], dy = cur[1] - prev[1], dz = cur[2] - prev[2];
        length += std::sqrt(dx * dx + dy * dy + dz * dz);
        memcpy(prev, cur, sizeof(prev));
    }
    return length;
}

// Accepts a null error pointer and returns false in every case, so callers can write return
// Fail(...).
bool Fail(std::string* error, const std::string& message)
{
    if (error)
        *error = message;
    return false;
}

bool ParseFloat(const std::string& text, float* value)
{
    errno = 0;
    char* end = nullptr;
    const float v = strtof(text.c_str(), &end);
    // Refuses an empty word, trailing characters such as "1.5x", out-of-range values that set
    // errno, and inf or nan, which strtof itself accepts.
    if (text.empty() || errno != 0 || !end || *end != '\0' || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

}  // namespace

bool MakeSpline(const std::vector<std::vector<float>>& points, float step, SplineRecord* record, std::string* error)
{
    // Four points make one segment and seven make two; five or six are refused because they would
    // leave a partial segment.
    if (points.size() < 4 || (points.size() - 1) % 3 != 0)
        return Fail(error, "a spline needs 3N + 1 control points (N >= 1), got " + std::to_string(points.size()));
    SplineRecord result;
    // Consecutive segments share a point: first = 0 uses points 0..3 and first = 3 uses points
    // 3..6.
    for (size_t first = 0; first + 3 < points.size(); first += 3) {
        SplineSegment segment;
        for (int k = 0; k < 4; ++k) {
            if (points[first + k].size() != 3)
                return Fail(error, "a control point needs three coordinates");
            for (int c = 0; c < 3; ++c)
                segment.p[k][c] = points[first + k][c];
        }
        result.segments.push_back(segment);
    }
    // The segments are built in a local record, so *record is untouched on any failure.
    if (!CompleteSpline(&result, step, error))
        return false;
    *record = result;
    return true;
}

bool CompleteSpline(SplineRecord* record, float step, std::string* error)
{
    float total = 0.0f;
    float shortest = 0.0f;
    for (size_t i = 0; i < record->segments.size(); ++i) {
        SplineSegment& segment = record->segments[i];
        segment.length = MeasureSegment(segment);
        // Zero-length segments are refused, so a default step taken from the shortest segment can
        // never be 0.
        if (!std::isfinite(segment.length) || segment.length <= 0.0f)
            return Fail(error, "segment " + std::to_string(i) + " has no length");
        segment.start = total;
        total += segment.length;
        if (i == 0 || segment.length < shortest)
            shortest = segment.length;
    }
    if (record->segments.empty())
        return Fail(error, "a spline needs at least one segment");
    if (step == 0.0f)
        step = shortest;
    if (!std::isfinite(step) || step <= 0.0f)
        return Fail(error, "the lookup step must be a positive number");
    // The count is computed in double and compared before the size_t cast, so a tiny step cannot
    // overflow it. A total of 10 with step 3 gives floor(3.33) + 1 = 4 entries, for the distances
    // 0, 3, 6 and 9.
    const double entries = std::floor(static_cast<double>(total) / step) + 1.0;
    if (entries > static_cast<double>(kMaxLookupEntries))
        return Fail(error, "the lookup step is too small for the spline's length");
    record->length = total;
    record->step = step;
    record->lookup.assign(static_cast<size_t>(entries), 0);
    for (size_t k = 0; k < record->lookup.size(); ++k) {
        const float distance = static_cast<float>(k) * step;
        // Keeps the last segment whose start is at or below the distance. With segment lengths 4
        // and 6 the starts are 0 and 4, so distances 0 and 3 map to segment 0, and 6 and 9 map to
        // segment 1.
        uint32_t index = 0;
        for (size_t i = 1; i < record->segments.size(); ++i)
            if (record->segments[i].start <= distance)
                index = static_cast<uint32_t>(i);
        record->lookup[k] = index;
    }
    return true;
}

std::vector<uint8_t> BuildSplineRecord(const SplineRecord& record)
{
    const size_t lookupAt = kSplineHeaderSize;
    const size_t segmentsAt = lookupAt + record.lookup.size() * 4;
    // The buffer starts zeroed, which leaves the relocated flag and every unset header byte at 0.
    // With 4 lookup entries and 2 segments it is 72 + 16 + 112 = 200 bytes, and the segments begin
    // at 88.
    std::vector<uint8_t> out(segmentsAt + record.segments.size() * kSplineSegmentSize, 0);
    PutF32At(out, 36, record.length);
    PutF32At(out, 40, record.step);
    PutU32At(out, 48, static_cast<uint32_t>(lookupAt));
    PutU32At(out, 56, static_cast<uint32_t>(record.segments.size()));
    PutU32At(out, 64, static_cast<uint32_t>(segmentsAt));
    for (size_t k = 0; k < record.lookup.size(); ++k)
        PutU32At(out, lookupAt + 4 * k, record.lookup[k]);
    for (size_t i = 0; i < record.segments.size(); ++i) {
        const SplineSegment& s = record.segments[i];
        const size_t at = segmentsAt + i * kSplineSegmentSize;
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 3; ++c)
                PutF32At(out, at + 12 * k + 4 * c, s.p[k][c]);
        PutF32At(out, at + 48, s.length);
        PutF32At(out, at + 52, s.start);
    }
    return out;
}

bool ReadSplineRecord(const uint8_t* data, size_t size, SplineRecord* record, std::string* error)
{
    // The engine's rules (qmSpline::Relocate), in its order.
    if (!data || size < qmSpline::kHeaderSize)
        return Fail(error, "the record is shorter than its header");
    SplineRecord result;
    result.length = GetF32(data + 36);
    result.step = GetF32(data + 40);
    // The offsets and the count are widened to 64 bits, so sums such as segmentsAt + count x 56
    // cannot wrap before the bounds tests.
    const uint64_t lookupAt = GetU32(data + 48);
    const uint64_t count = GetU32(data + 56);
    const uint64_t segmentsAt = GetU32(data + 64);
    if (!std::isfinite(result.length) || result.length < 0.0f)
        return Fail(error, "the length is not a finite non-negative number");
    // A record without segments is accepted before the step or any offset is checked; it reads
    // back with empty segments and an empty lookup.
    if (count == 0) {
        *record = result;
        return true;
    }
    if (segmentsAt < qmSpline::kHeaderSize || segmentsAt + count * kSplineSegmentSize > size)
        return Fail(error, "the segment array lies outside the record");
    if (!std::isfinite(result.step) || result.step <= 0.0f)
        return Fail(error, "the lookup step is not a positive finite number");
    const uint64_t entries = qmSpline::GetLookupEntryCount(result.length, result.step);
    if (lookupAt < qmSpline::kHeaderSize || lookupAt + entries * 4 > size)
        return Fail(error, "the lookup table lies outside the record");
    // Every lookup entry must name an existing segment, so an index equal to count is refused.
    for (uint64_t k = 0; k < entries; ++k) {
        const uint32_t index = GetU32(data + lookupAt + 4 * k);
        if (index >= count)
            return Fail(error, "lookup entry " + std::to_string(k) + " names a missing segment");
        result.lookup.push_back(index);
    }
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* s = data + segmentsAt + i * kSplineSegmentSize;
        SplineSegment segment;
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 3; ++c)
                segment.p[k][c] = GetF32(s + 12 * k + 4 * c);
        segment.length = GetF32(s + 48);
        segment.start = GetF32(s + 52);
        // Only finiteness is checked; the stored lengths and starts are not compared with the
        // control points.
        bool finite = std::isfinite(segment.length) && std::isfinite(segment.start);
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 3; ++c)
                finite = finite && std::isfinite(segment.p[k][c]);
        if (!finite)
            return Fail(error, "segment " + std::to_string(i) + " holds a value that is not a finite number");
        result.segments.push_back(segment);
    }
    *record = result;
    return true;
}

bool ParseSplineSource(const std::string& source, SplineRecord* record, std::string* error)
{
    std::vector<std::vector<float>> points;
    float step = 0.0f;
    std::istringstream in(source);
    std::string line;
    size_t lineNumber = 0;
    // Line numbers count every line, blank and comment lines included, so messages match the file.
    while (std::getline(in, line)) {
        ++lineNumber;
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        std::string word;
        while (words >> word)
            w.push_back(word);
        if (w.empty())
            continue;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (w[0] == "point") {
            std::vector<float> p(3);
            if (w.size() != 4 || !ParseFloat(w[1], &p[0]) || !ParseFloat(w[2], &p[1]) || !ParseFloat(w[3], &p[2]))
                return Fail(error, where + "expected: point X Y Z");
            points.push_back(p);
        } else if (w[0] == "step") {
            // A later step line replaces an earlier one; if there is none, step stays 0 and
            // CompleteSpline picks the default.
            if (w.size() != 2 || !ParseFloat(w[1], &step) || step <= 0.0f)
                return Fail(error, where + "expected: step S with S > 0");
        } else {
            return Fail(error, where + "unknown item \"" + w[0] + "\"");
        }
    }
    return MakeSpline(points, step, record, error);
}

std::string FormatSplineRecord(const SplineRecord& record)
{
    // Uses the stream's default of six significant digits, so the listing can round values that
    // the record stores exactly.
    std::ostringstream out;
    out << "length " << record.length << "\nstep " << record.step << "\nsegments " << record.segments.size() << "\n";
    for (size_t i = 0; i < record.segments.size(); ++i) {
        const SplineSegment& s = record.segments[i];
        out << "segment " << i << " start " << s.start << " length " << s.length << "\n";
        for (int k = 0; k < 4; ++k)
            out << "  p" << k << " " << s.p[k][0] << " " << s.p[k][1] << " " << s.p[k][2] << "\n";
    }
    out << "lookup";
    for (uint32_t index : record.lookup)
        out << " " << index;
    out << "\n";
    return out.str();
}

}  // namespace bvtools
