/*
 * Turns the gap between a point or rectangle and another rectangle into a factor relative to a
 * radius, offers rectangle helpers built on centre and half extents, and places a point on a
 * circle in 3D. Both distance factors measure the gap on each axis with AxisGap, treating a point
 * as an interval of half extent 0. RectGapFactor then divides the straight-line length of the two
 * gaps by the radius. The circle point builds two unit axes in the circle's plane with
 * CrossWithFallback and mixes them by the cosine and sine of the angle.
 */
#include "framework/frSfxUtils.h"

#include <cmath>

#include "base/qmAssert.h"

namespace {

// The gap between two intervals along one axis given by centre and half
// extent (0 when they overlap or touch).
f32 AxisGap(f32 c0, f32 h0, f32 c1, f32 h1)
{
    // Centres 0 and 10 with half extents 2 and 3 give 10 - 5 = 5; centres 0 and 4 give -1, which
    // is clamped to 0 because the intervals overlap.
    const f32 gap = std::fabs(c0 - c1) - (h0 + h1);
    return gap > 0.0f ? gap : 0.0f;
}

f32 RectGapFactor(f32 fRadius, f32 dx, f32 dy)
{
    QM_ASSERT(fRadius > 0.f);
    // This also catches NaN, since NaN > 0 is false, so the division below only ever runs with a
    // positive radius.
    if (!(fRadius > 0.f))
        return 0.0f;
    // With gaps dx 3 and dy 4 and radius 10 the factor is 5 / 10 = 0.5. When the shapes overlap on
    // one axis, only the other axis's gap counts.
    return std::sqrt(dx * dx + dy * dy) / fRadius;
}

qmVec CrossOf(const qmVec& a, const qmVec& b)
{
    return qmVec(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

qmVec NormalisedOrZero(const qmVec& v)
{
    const f32 length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(length > 0.0f))
        return qmVec();
    return qmVec(v.x / length, v.y / length, v.z / length);
}

// normalise(normal x other), or normalise(normal x (0, 0, 1)) when that cross
// product is zero.
qmVec CrossWithFallback(const qmVec& normal, const qmVec& other)
{
    qmVec c = CrossOf(normal, other);
    // The product is exactly zero only when the normal is zero or parallel to other, which is when
    // the z axis is used instead.
    if (c.x == 0.0f && c.y == 0.0f && c.z == 0.0f)
        c = CrossOf(normal, qmVec(0.0f, 0.0f, 1.0f));
    return NormalisedOrZero(c);
}

}  // namespace

namespace frSfxUtils {

f32 GetPointDistanceFactor(f32 fRadius, f32 px, f32 py, const frSfxRect& rect)
{
    // A point inside the rectangle has a zero gap on both axes and so gets 0.
    return RectGapFactor(fRadius, AxisGap(px, 0.0f, rect.cx, rect.hw), AxisGap(py, 0.0f, rect.cy, rect.hh));
}

f32 GetRectDistanceFactor(f32 fRadius, const frSfxRect& a, const frSfxRect& b)
{
    return RectGapFactor(fRadius, AxisGap(a.cx, a.hw, b.cx, b.hw), AxisGap(a.cy, a.hh, b.cy, b.hh));
}

frSfxRect MakeRect(f32 x0, f32 y0, f32 x1, f32 y1)
{
    // MakeRect(4, 1, 0, 3) gives centre (2, 2), half width 2 and half height 1.
    return frSfxRect{(x0 + x1) * 0.5f, (y0 + y1) * 0.5f, std::fabs(x1 - x0) * 0.5f, std::fabs(y1 - y0) * 0.5f};
}

void CopyRect(frSfxRect& out, const frSfxRect& in) { out = in; }

void GetMinCorner(const frSfxRect& rect, f32& x, f32& y)
{
    x = rect.cx - rect.hw;
    y = rect.cy - rect.hh;
}

void GetMaxCorner(const frSfxRect& rect, f32& x, f32& y)
{
    x = rect.cx + rect.hw;
    y = rect.cy + rect.hh;
}

void GetSize(const frSfxRect& rect, f32& width, f32& height)
{
    width = rect.hw * 2.0f;
    height = rect.hh * 2.0f;
}

bool ContainsPoint(const frSfxRect& rect, f32 px, f32 py)
{
    return std::fabs(px - rect.cx) <= rect.hw && std::fabs(py - rect.cy) <= rect.hh;
}

qmVec GetPointOnCircle(const frSfxCircle& circle, f32 angle, f32 scale)
{
    // w is perpendicular to both the normal and the y axis. u is then perpendicular to the normal
    // and to w, so the two span the circle's plane.
    const qmVec w = CrossWithFallback(circle.normal, qmVec(0.0f, 1.0f, 0.0f));
    const qmVec u = CrossWithFallback(circle.normal, w);
    const f32 r = circle.radius * scale;
    const f32 c = std::cos(angle);
    const f32 s = std::sin(angle);
    return qmVec(circle.centre.x + r * (c * w.x + s * u.x), circle.centre.y + r * (c * w.y + s * u.y),
                 circle.centre.z + r * (c * w.z + s * u.z));
}

}  // namespace frSfxUtils
