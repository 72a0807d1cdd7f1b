// A rectangle of four floats: the left, top, right and bottom edges.
#pragma once

#include "base/qmTypes.h"

struct qmRectF {
    f32 left;
    f32 top;
    f32 right;
    f32 bottom;

    qmRectF() : left(0.0f), top(0.0f), right(1.0f), bottom(1.0f) {}
    qmRectF(f32 l, f32 t, f32 r, f32 b) : left(l), top(t), right(r), bottom(b) {}
};
