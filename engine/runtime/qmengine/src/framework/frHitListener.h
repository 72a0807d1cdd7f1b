// frHitListener: the component through which game code hears of every hit
// its entity processes. A combat entity finds it on itself by type and
// hands it (kind, hit, contact offsets or null) after applying each hit.
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"

class frHitRecord;

class frHitListener : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)

public:
    explicit frHitListener(qmComponentContainer* owner = nullptr) : qmComponent(owner) {}

    virtual void OnHit(s32 kind, const frHitRecord& hit, const f32* contact) = 0;
};
