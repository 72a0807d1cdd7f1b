// Feeds arbitrary bytes to a spline record, as the level loader checks one
// (qmSpline::Relocate on the record with the bytes it may use), and to the
// reader of bvspline --list; both must give the same verdict. A record that
// passes is walked: every segment, points along the whole length and the
// nearest percent. The same bytes, read as a spline source, must compile to
// a record the engine accepts (the writer never writes what it refuses).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzEngine.h"
#include "framework/qmSpline.h"
#include "spline/SplineWriter.h"

namespace {

void WalkSpline(const qmSpline* spline, const bvtools::SplineRecord& record, const uint8_t* data, size_t size)
{
    BV_FUZZ_CHECK(spline->IsRelocated());
    BV_FUZZ_CHECK(spline->GetSegmentCount() == record.segments.size());
    for (u32 i = 0; i < spline->GetSegmentCount(); ++i) {
        qmBezierSegment segment;
        f32 length = 0.0f, start = 0.0f;
        BV_FUZZ_CHECK(spline->GetSegment(i, segment, &length, &start));
        BV_FUZZ_CHECK(length == record.segments[i].length && start == record.segments[i].start);
    }
    if (spline->GetSegmentCount() == 0)
        return;
    // Percents from the input's last bytes, and the edges.
    f32 percents[6] = {0.0f, 0.5f, 1.0f, -1.0f, NAN, 0.99999f};
    if (size >= 4)
        memcpy(&percents[3], data + size - 4, 4);
    for (f32 t : percents) {
        qmVec point;
        spline->GetPointAtPercent(point, t);
        const f32 nearest = spline->GetPercentNearest(point);
        (void)nearest;
    }
}

void CompileSource(const uint8_t* data, size_t size)
{
    bvtools::SplineRecord record;
    std::string error;
    if (!bvtools::ParseSplineSource(std::string(reinterpret_cast<const char*>(data), size), &record, &error))
        return;
    std::vector<uint8_t> bytes = bvtools::BuildSplineRecord(record);
    BV_FUZZ_CHECK(qmSpline::FromData(bytes.data())->Relocate(static_cast<u32>(bytes.size())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bvfuzz::InitEngine();
    if (size > 0xFFFFFFFFu)
        return 0;
    // The record object is its 68-byte header: a shorter input is padded
    // (Relocate reads nothing of it), a longer one copied exactly.
    std::vector<uint8_t> padded;
    std::unique_ptr<uint8_t[]> exact;
    uint8_t* bytes;
    if (size < qmSpline::kHeaderSize) {
        padded.assign(qmSpline::kHeaderSize, 0);
        if (size)
            memcpy(padded.data(), data, size);
        bytes = padded.data();
    } else {
        exact = bvfuzz::ExactCopy(data, size);
        bytes = exact.get();
    }
    qmSpline* spline = qmSpline::FromData(bytes);
    const bool engine = spline->Relocate(static_cast<u32>(size));
    bvtools::SplineRecord record;
    std::string error;
    BV_FUZZ_CHECK(bvtools::ReadSplineRecord(data, size, &record, &error) == engine);
    if (engine)
        WalkSpline(spline, record, data, size);
    CompileSource(data, size);
    return 0;
}
