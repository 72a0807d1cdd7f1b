// A bounding sphere: centre and radius, in world units.
#pragma once

#include "base/qmTypes.h"
#include "math/qmVec.h"

struct qmSphere {
    qmVec m_centre;
    f32 m_radius;

    qmSphere() : m_radius(0.0f) {}
    qmSphere(const qmVec& centre, f32 radius) : m_centre(centre), m_radius(radius) {}
    qmSphere(f32 x, f32 y, f32 z, f32 radius) : m_centre(x, y, z), m_radius(radius) {}
};
