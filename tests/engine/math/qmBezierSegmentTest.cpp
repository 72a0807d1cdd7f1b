#include <gtest/gtest.h>

#include "math/qmBezierSegment.h"
#include "support/AssertRecorder.h"

TEST(qmBezierSegment, PointsAndLength)
{
    const qmBezierSegment curve(qmVec(0, 0, 0), qmVec(0, 3, 0), qmVec(3, 3, 0), qmVec(3, 0, 6));
    qmVec p;
    curve.GetPoint(0.0f, p);
    EXPECT_EQ(p, qmVec(0, 0, 0));
    curve.GetPoint(1.0f, p);
    EXPECT_EQ(p, qmVec(3, 0, 6));
    curve.GetPoint(0.5f, p);  // (P0 + 3 P1 + 3 P2 + P3) / 8
    EXPECT_EQ(p, qmVec(1.5f, 2.25f, 0.75f));

    // Evenly spaced control points on a line: the chords add up to the line.
    const qmBezierSegment line(qmVec(0, 0, 0), qmVec(1, 2, 2), qmVec(2, 4, 4), qmVec(3, 6, 6));
    EXPECT_NEAR(line.GetLength(100), 9.0f, 1e-4f);
    EXPECT_NEAR(line.GetLength(1), 9.0f, 1e-6f);
    // A bent curve is longer than its end-to-end chord, and more chords
    // measure more of it.
    EXPECT_GT(curve.GetLength(100), curve.GetLength(2));
    EXPECT_GT(curve.GetLength(2), curve.GetLength(1));

    AssertRecorder recorder;
    EXPECT_EQ(curve.GetLength(0), 0.0f);
    EXPECT_TRUE(recorder.Saw("chordCount > 0"));
}
