/*
 * Stores an oriented box's centre, half extents and rotation by value.
 */
#include "math/qmOrientedBox.h"

void qmOrientedBox::Set(const qmVec& centre, const qmVec& halfExtents, const qmMatrix44& rotation)
{
    *this = qmOrientedBox();
    m_centre = centre;
    m_halfExtents = halfExtents;
    qmMatrix44::Copy(rotation, m_rotation);
}
