#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "FrameworkTestSupport.h"
#include "framework/qmSpline.h"
#include "spline/SplineWriter.h"
#include "support/AssertRecorder.h"

namespace {

// Two straight segments along x with evenly spaced control points: (0..3)
// and (3..5), so the curve parameter is proportional to the distance.
bvtools::SplineRecord StraightSpline()
{
    const std::vector<std::vector<float>> points = {
        {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3.0f + 2.0f / 3.0f, 0, 0}, {3.0f + 4.0f / 3.0f, 0, 0}, {5, 0, 0},
    };
    bvtools::SplineRecord record;
    std::string error;
    EXPECT_TRUE(bvtools::MakeSpline(points, 0.0f, &record, &error)) << error;
    return record;
}

// A record's bytes, relocated for the engine.
struct SplineBytes {
    explicit SplineBytes(const bvtools::SplineRecord& record, bool relocate = true)
        : bytes(bvtools::BuildSplineRecord(record))
    {
        if (relocate) {
            EXPECT_TRUE(spline()->Relocate(static_cast<u32>(bytes.size())));
        }
    }
    qmSpline* spline() { return qmSpline::FromData(bytes.data()); }
    std::vector<uint8_t> bytes;
};

}  // namespace

TEST(qmSplineTest, WriterMeasuresSegmentsAndBuildsTheLookupTable)
{
    const bvtools::SplineRecord record = StraightSpline();
    ASSERT_EQ(record.segments.size(), 2u);
    EXPECT_NEAR(record.segments[0].length, 3.0f, 1e-3f);
    EXPECT_NEAR(record.segments[1].start, 3.0f, 1e-3f);
    EXPECT_NEAR(record.length, 5.0f, 1e-3f);
    EXPECT_NEAR(record.step, 2.0f, 1e-3f);  // the shortest segment
    EXPECT_EQ(record.lookup, (std::vector<uint32_t>{0, 0, 1}));

    SplineBytes b(record);
    bvtools::SplineRecord back;
    std::string error;
    ASSERT_TRUE(bvtools::ReadSplineRecord(b.bytes.data(), b.bytes.size(), &back, &error)) << error;
    EXPECT_EQ(back.lookup, record.lookup);
    EXPECT_EQ(b.spline()->GetSegmentCount(), 2u);
    EXPECT_TRUE(b.spline()->IsRelocated());
}

TEST(qmSplineTest, PointAtPercent)
{
    SplineBytes b(StraightSpline());
    const struct {
        f32 t;
        f32 x;
    } cases[] = {
        {0.0f, 0.0f},
        {-0.5f, 0.0f},           // below 0: the start
        {NAN, 0.0f},             // not a number: the start
        {0.5f, 2.5f},            // inside the first segment
        {0.7f, 3.5f},            // the lookup entry names segment 0; the distance lies in segment 1
        {1.0f, 5.0f * 0.99999f}, // 1 reads at 0.99999 of the length
        {2.0f, 5.0f * 0.99999f},
    };
    for (const auto& c : cases) {
        qmVec p(9.0f, 9.0f, 9.0f);
        b.spline()->GetPointAtPercent(p, c.t);
        EXPECT_NEAR(p.x, c.x, 2e-3f) << "t = " << c.t;
        EXPECT_NEAR(p.y, 0.0f, 1e-5f);
    }

    // A curved segment: the Bernstein weights at u = 0.5.
    bvtools::SplineRecord curve;
    ASSERT_TRUE(bvtools::MakeSpline({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, 0.0f, &curve, nullptr));
    SplineBytes c(curve);
    qmVec p;
    c.spline()->GetPointAtPercent(p, 0.5f);
    ExpectVecNear(p, qmVec(0.5f, 0.75f, 0.0f), kFrameTolerance);
}

TEST(qmSplineTest, LastSegmentLookupStaysInRange)
{
    // The stored length of the last segment is shorter than the distance
    // past its start: stepping to the next segment would leave the array.
    bvtools::SplineRecord record = StraightSpline();
    record.segments[1].length = 0.5f;
    SplineBytes b(record);
    AssertRecorder rec;
    qmVec p;
    b.spline()->GetPointAtPercent(p, 1.0f);
    ExpectVecNear(p, qmVec(5.0f, 0.0f, 0.0f), kFrameTolerance);  // the end of the last segment
    b.spline()->GetPointAtPercent(p, 0.99f);
    ExpectVecNear(p, qmVec(5.0f, 0.0f, 0.0f), kFrameTolerance);
    EXPECT_EQ(rec.Count(), 0u);
}

TEST(qmSplineTest, RelocateRefusesRecordsThatDoNotFit)
{
    const bvtools::SplineRecord good = StraightSpline();
    const size_t goodSize = bvtools::BuildSplineRecord(good).size();
    struct Case {
        const char* name;
        bvtools::SplineRecord record;
        size_t size;  // bytes the record may use
    };
    std::vector<Case> cases;
    cases.push_back({"header cut", good, 60});
    cases.push_back({"segments cut", good, goodSize - 1});
    bvtools::SplineRecord badEntry = good;
    badEntry.lookup[2] = 2;
    cases.push_back({"lookup entry past the segments", badEntry, goodSize});
    bvtools::SplineRecord shortTable = good;
    shortTable.length = 50.0f;  // reaches lookup entries that are not stored
    cases.push_back({"lookup table too short", shortTable, 0});
    bvtools::SplineRecord zeroStep = good;
    zeroStep.step = 0.0f;
    cases.push_back({"zero step", zeroStep, goodSize});
    bvtools::SplineRecord nanLength = good;
    nanLength.length = NAN;
    cases.push_back({"length not a number", nanLength, goodSize});
    bvtools::SplineRecord nanPoint = good;
    nanPoint.segments[1].p[2][1] = NAN;
    cases.push_back({"control point not a number", nanPoint, goodSize});
    bvtools::SplineRecord infiniteStart = good;
    infiniteStart.segments[0].start = INFINITY;
    cases.push_back({"segment start not finite", infiniteStart, goodSize});

    for (Case& c : cases) {
        SplineBytes b(c.record, false);
        const u32 size = static_cast<u32>(c.size ? c.size : b.bytes.size());
        // The tools' reader refuses what the engine refuses.
        bvtools::SplineRecord read;
        std::string error;
        EXPECT_FALSE(bvtools::ReadSplineRecord(b.bytes.data(), size, &read, &error)) << c.name;
        AssertRecorder rec;
        EXPECT_FALSE(b.spline()->Relocate(size)) << c.name;
        EXPECT_TRUE(rec.Saw("qmSpline::Relocate(ERROR)")) << c.name;
        EXPECT_FALSE(b.spline()->IsRelocated()) << c.name;
        // Look-ups on a refused record report and read nothing.
        qmVec p(1.0f, 1.0f, 1.0f);
        b.spline()->GetPointAtPercent(p, 0.5f);
        ExpectVecNear(p, qmVec(), kFrameTolerance);
        EXPECT_EQ(b.spline()->GetPercentNearest(qmVec(1.0f, 0.0f, 0.0f)), 0.0f);
    }
}

TEST(qmSplineTest, ReaderAcceptsWhatTheEngineAccepts)
{
    // A lookup table of exactly the entries a look-up reaches, at the very
    // end of the record: with a step of half the length that is two entries
    // (the entry of 0.99999 x length is 1), one fewer than the writer stores.
    bvtools::SplineRecord halves = StraightSpline();
    halves.step = halves.length / 2.0f;
    halves.lookup = {0, 0};
    ASSERT_EQ(qmSpline::GetLookupEntryCount(halves.length, halves.step), 2u);
    const std::vector<uint8_t> built = bvtools::BuildSplineRecord(halves);
    const size_t header = bvtools::kSplineHeaderSize, table = 2 * 4;
    std::vector<uint8_t> tableLast(built.begin(), built.begin() + header);
    tableLast.insert(tableLast.end(), built.begin() + header + table, built.end());  // the segments
    tableLast.insert(tableLast.end(), built.begin() + header, built.begin() + header + table);
    const uint32_t segmentsAt = header, lookupAt = static_cast<uint32_t>(tableLast.size() - table);
    memcpy(&tableLast[64], &segmentsAt, 4);
    memcpy(&tableLast[48], &lookupAt, 4);

    // No segments: nothing past the header is read, whatever its offsets say.
    std::vector<uint8_t> empty = bvtools::BuildSplineRecord(bvtools::SplineRecord{});
    empty.resize(qmSpline::kHeaderSize);
    memset(&empty[48], 0xEE, 4);
    memset(&empty[64], 0xEE, 4);

    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t lookupEntries;
    } cases[] = {{"table of the reachable entries last", tableLast, 2}, {"no segments", empty, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = c.bytes;
        bvtools::SplineRecord read;
        std::string error;
        EXPECT_TRUE(bvtools::ReadSplineRecord(bytes.data(), bytes.size(), &read, &error)) << error;
        EXPECT_EQ(read.lookup.size(), c.lookupEntries);
        AssertRecorder rec;
        EXPECT_TRUE(qmSpline::FromData(bytes.data())->Relocate(static_cast<u32>(bytes.size())));
        EXPECT_EQ(rec.Count(), 0u);
    }
    // The record read back walks like the one written.
    std::vector<uint8_t> bytes = tableLast;
    ASSERT_TRUE(qmSpline::FromData(bytes.data())->Relocate(static_cast<u32>(bytes.size())));
    qmVec p;
    qmSpline::FromData(bytes.data())->GetPointAtPercent(p, 1.0f);
    EXPECT_NEAR(p.x, 5.0f * 0.99999f, 2e-3f);
}

TEST(qmSplineTest, PercentNearest)
{
    SplineBytes b(StraightSpline());
    const struct {
        qmVec point;
        f32 percent;
    } cases[] = {
        {qmVec(2.5f, 1.0f, 0.0f), 0.5f},   // projects inside segment 0
        {qmVec(4.0f, -2.0f, 0.0f), 0.8f},  // projects inside segment 1
        {qmVec(-3.0f, 0.5f, 0.0f), 0.0f},  // before the first p0
        {qmVec(9.0f, 0.0f, 1.0f), 1.0f},   // past the last p3
    };
    for (const auto& c : cases)
        EXPECT_NEAR(b.spline()->GetPercentNearest(c.point), c.percent, 1e-3f);

    // No segments: 0 for the nearest percent; the point look-up reports.
    SplineBytes empty(bvtools::SplineRecord{});
    EXPECT_EQ(empty.spline()->GetPercentNearest(qmVec(1.0f, 2.0f, 3.0f)), 0.0f);
    AssertRecorder rec;
    qmVec p(1.0f, 1.0f, 1.0f);
    empty.spline()->GetPointAtPercent(p, 0.5f);
    EXPECT_EQ(rec.Count(), 1u);
    ExpectVecNear(p, qmVec(), kFrameTolerance);
}

TEST(qmSplineTest, SourceFormat)
{
    bvtools::SplineRecord record;
    std::string error;
    ASSERT_TRUE(bvtools::ParseSplineSource("# a ramp\npoint 0 0 0\npoint 1 0 0\npoint 2 0 0 # mid\npoint 3 0 0\nstep 0.5\n",
                                           &record, &error))
        << error;
    EXPECT_EQ(record.segments.size(), 1u);
    EXPECT_FLOAT_EQ(record.step, 0.5f);
    EXPECT_EQ(record.lookup.size(), 7u);  // floor(3 / 0.5) + 1

    const struct {
        const char* source;
        const char* error;
    } bad[] = {
        {"point 0 0 0\npoint 1 0\n", "line 2"},
        {"point 0 0 0\nspeed 3\n", "line 2"},
        {"step -1\n", "line 1"},
        {"point 0 0 0\npoint 1 0 0\npoint 2 0 0\n", "3N + 1"},
        {"point 0 0 0\npoint 0 0 0\npoint 0 0 0\npoint 0 0 0\n", "no length"},
    };
    for (const auto& c : bad) {
        EXPECT_FALSE(bvtools::ParseSplineSource(c.source, &record, &error)) << c.source;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}
