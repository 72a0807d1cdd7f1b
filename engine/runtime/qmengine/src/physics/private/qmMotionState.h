// qmMotionState: the motion state of every body a physics scene creates: a
// plain stored transform (identity at first) that Bullet reads when the body
// is made and writes back for moving bodies after each step.
#pragma once

#include <LinearMath/btMotionState.h>
#include <LinearMath/btTransform.h>

ATTRIBUTE_ALIGNED16(class) qmMotionState : public btMotionState {
public:
    BT_DECLARE_ALIGNED_ALLOCATOR();

    qmMotionState() { m_transform.setIdentity(); }
    void getWorldTransform(btTransform& out) const override { out = m_transform; }
    void setWorldTransform(const btTransform& transform) override { m_transform = transform; }

    btTransform m_transform;
};
