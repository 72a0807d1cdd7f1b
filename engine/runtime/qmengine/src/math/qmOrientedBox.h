// A box with its own rotation: centre, half extents along the box's axes and
// a rotation matrix (box space to world space, column vectors).
#pragma once

#include "math/qmMatrix44.h"
#include "math/qmVec.h"

struct qmOrientedBox {
    qmVec m_centre;
    qmVec m_halfExtents;
    qmMatrix44 m_rotation;

    // Centre and half extents zero, identity rotation.
    qmOrientedBox() {}

    // Resets to the default, then copies the centre, the half extents and
    // all 16 elements of the matrix.
    void Set(const qmVec& centre, const qmVec& halfExtents, const qmMatrix44& rotation);
};
