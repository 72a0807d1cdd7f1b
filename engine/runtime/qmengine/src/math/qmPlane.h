// A plane a x + b y + c z + d = 0 with unit normal (a, b, c). Points with
// a non-negative signed distance lie on the inner side.
#pragma once

#include "base/qmTypes.h"
#include "math/qmVec.h"

struct qmPlane {
    // Results of IntersectLine.
    enum {
        kIntersect_None = 0,     // no crossing (parallel off the plane, or a line leaving the inner side)
        kIntersect_Point = 1,    // one crossing point
        kIntersect_OnPlane = 2,  // parallel and the origin lies on the plane
    };

    f32 a;
    f32 b;
    f32 c;
    f32 d;

    qmPlane() : a(0.0f), b(0.0f), c(0.0f), d(0.0f) {}
    qmPlane(f32 pa, f32 pb, f32 pc, f32 pd) : a(pa), b(pb), c(pc), d(pd) {}
    qmPlane(const qmPlane& other) = default;
    qmPlane& operator=(const qmPlane& other) = default;

    void Set(f32 pa, f32 pb, f32 pc, f32 pd)
    {
        a = pa;
        b = pb;
        c = pc;
        d = pd;
    }
    qmVec GetNormal() const { return qmVec(a, b, c); }

    // Divides all four terms by the length of (a, b, c) and returns that
    // length. A plane with a zero normal has no direction and is left as it is.
    f32 Normalize();

    // Signed distance a px + b py + c pz + d (positive on the inner side).
    f32 Distance(const qmVec& p) const { return a * p.x + b * p.y + c * p.z + d; }
    // The foot of p on the plane: p - normal x Distance(p).
    void ProjectPoint(const qmVec& p, qmVec& out) const;
    // True when p lies within 0.000001 of the plane.
    bool ContainsPoint(const qmVec& p) const;

    // Where the line origin + t direction meets the plane. A line parallel to
    // the plane gives kIntersect_OnPlane with out = origin when the origin is
    // on it, else kIntersect_None with out = (0, 0, 0). A line running along
    // the normal (towards the inner side) counts as no crossing unless it
    // starts on the plane; out is then left untouched. Otherwise out is the
    // crossing point and the result kIntersect_Point.
    u32 IntersectLine(const qmVec& origin, const qmVec& direction, qmVec& out) const;

    // The point where the segment start..end crosses the plane; a segment
    // that does not cross gives the foot of its end nearer the outer side
    // (start when end lies further inside, else end).
    void ClipSegment(const qmVec& start, const qmVec& end, qmVec& out) const;

private:
    // IntersectLine with the line parameter of the crossing (0 on the plane).
    u32 Intersect(const qmVec& origin, const qmVec& direction, qmVec& out, f32& t) const;
};
