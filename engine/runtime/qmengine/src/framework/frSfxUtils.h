// frSfxUtils: distances between points and rectangles turned into volume
// factors for positional sounds, rectangle helpers, and a point on a circle.
//
// A rectangle is {centre x, centre y, half width, half height}. A distance
// factor is the gap between the shapes divided by a radius: 0 when they touch
// or overlap, 1 at one radius away. A radius of 0 or less is reported
// ("fRadius > 0.f") and gives 0.
#pragma once

#include "base/qmTypes.h"
#include "math/qmVec.h"

struct frSfxRect {
    f32 cx;
    f32 cy;
    f32 hw;  // half width
    f32 hh;  // half height
};

struct frSfxCircle {
    qmVec centre;
    f32 radius;
    qmVec normal;
};

namespace frSfxUtils {

f32 GetPointDistanceFactor(f32 fRadius, f32 px, f32 py, const frSfxRect& rect);
f32 GetRectDistanceFactor(f32 fRadius, const frSfxRect& a, const frSfxRect& b);

// Centre = the corners' mean, half extents = half their differences (never
// negative, whichever corner comes first).
frSfxRect MakeRect(f32 x0, f32 y0, f32 x1, f32 y1);
void CopyRect(frSfxRect& out, const frSfxRect& in);
void GetMinCorner(const frSfxRect& rect, f32& x, f32& y);
void GetMaxCorner(const frSfxRect& rect, f32& x, f32& y);
void GetSize(const frSfxRect& rect, f32& width, f32& height);
// Edges count as inside.
bool ContainsPoint(const frSfxRect& rect, f32 px, f32 py);

// centre + radius x scale x (cos a x w + sin a x u), where w = normalise(normal
// x (0, 1, 0)) (normal x (0, 0, 1) when the normal runs along y) and
// u = normalise(normal x w). A zero normal gives the centre.
qmVec GetPointOnCircle(const frSfxCircle& circle, f32 angle, f32 scale);

}  // namespace frSfxUtils
