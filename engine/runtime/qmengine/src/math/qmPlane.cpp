/*
 * Implements the plane operations, all built on Distance, which assumes a unit normal.
 * ContainsPoint and the parallel test in Intersect share one tolerance. IntersectLine and
 * ClipSegment both go through the private Intersect, which also returns the line parameter.
 */
#include "math/qmPlane.h"

#include <cmath>

namespace {
const f32 kPlaneEpsilon = 0.000001f;
}

f32 qmPlane::Normalize()
{
    const f32 length = std::sqrt(a * a + b * b + c * c);
    if (length == 0.0f) {
        return 0.0f;
    }
    a = a / length;
    b = b / length;
    c = c / length;
    d = d / length;
    return length;
}

void qmPlane::ProjectPoint(const qmVec& p, qmVec& out) const
{
    const f32 distance = Distance(p);
    out.Set(p.x - a * distance, p.y - b * distance, p.z - c * distance);
}

bool qmPlane::ContainsPoint(const qmVec& p) const
{
    return std::fabs(Distance(p)) <= kPlaneEpsilon;
}

u32 qmPlane::Intersect(const qmVec& origin, const qmVec& direction, qmVec& out, f32& t) const
{
    const f32 s = direction.x * a + direction.y * b + direction.z * c;
    if (std::fabs(s) < kPlaneEpsilon) {
        if (ContainsPoint(origin)) {
            out = origin;
            t = 0.0f;
            return kIntersect_OnPlane;
        }
        out.Set(0.0f, 0.0f, 0.0f);
        return kIntersect_None;
    }
    // Example: plane z = 0, origin (0, 0, 5), direction (0, 0, -1). Then s = -1, t = 5 and out =
    // (0, 0, 0).
    t = -Distance(origin) / s;
    // t has already been written when this returns None, but out has not.
    if (s > 0.0f && t != 0.0f) {
        return kIntersect_None;
    }
    out.Set(origin.x + t * direction.x, origin.y + t * direction.y, origin.z + t * direction.z);
    return kIntersect_Point;
}

u32 qmPlane::IntersectLine(const qmVec& origin, const qmVec& direction, qmVec& out) const
{
    f32 t = 0.0f;
    return Intersect(origin, direction, out, t);
}

void qmPlane::ClipSegment(const qmVec& start, const qmVec& end, qmVec& out) const
{
    qmVec hit;
    f32 t = 0.0f;
    // t in 0..1 keeps the crossing within the segment. A segment lying in the plane gives t = 0
    // and so returns start.
    if (Intersect(start, end - start, hit, t) != kIntersect_None && t >= 0.0f && t <= 1.0f) {
        out = hit;
        return;
    }
    // The end with the lower signed distance is the one projected.
    const qmVec& nearer = (Distance(end) > Distance(start)) ? start : end;
    ProjectPoint(nearer, out);
}
