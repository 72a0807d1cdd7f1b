// qmPhysicsContact: one contact point as seen from one of the two bodies.
#pragma once

#include "base/qmTypes.h"
#include "math/qmVec.h"

class qmPhysicsComponent;

struct qmPhysicsContact {
    // Unit normal pointing from the other body towards this one.
    qmVec normal;
    // Separation along the normal; negative while the bodies interpenetrate.
    f32 distance = 0.0f;
    qmVec pointOnThis;
    qmVec pointOnOther;
    // Steps this contact point has persisted.
    f32 lifetime = 0.0f;
    qmPhysicsComponent* thisComponent = nullptr;
    qmPhysicsComponent* otherComponent = nullptr;
};
