// A cubic bezier segment through four control points.
#pragma once

#include "base/qmTypes.h"
#include "math/qmVec.h"

struct qmBezierSegment {
    qmVec m_p0;
    qmVec m_p1;
    qmVec m_p2;
    qmVec m_p3;

    qmBezierSegment() {}
    qmBezierSegment(const qmVec& p0, const qmVec& p1, const qmVec& p2, const qmVec& p3)
        : m_p0(p0), m_p1(p1), m_p2(p2), m_p3(p3)
    {
    }

    // (1-t)^3 P0 + 3t(1-t)^2 P1 + 3t^2(1-t) P2 + t^3 P3.
    void GetPoint(f32 t, qmVec& out) const;
    // Length summed over chordCount straight chords (callers use 100). A
    // count of 0 is reported and measures nothing.
    f32 GetLength(u32 chordCount) const;
};
