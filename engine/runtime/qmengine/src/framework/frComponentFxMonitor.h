// frComponentFxMonitor: returns an entity's finished pooled effect components
// (ComponentFx) to their pools. Update looks at up to kMaxPerUpdate effects a
// frame; ReleaseAll returns every effect the owner still holds, finished or
// not (run when the owner goes). An effect is taken off its owner first; one
// that cannot be taken off is reported and left alone, neither destroyed nor
// returned.
#pragma once

#include "base/qmTypes.h"

class ComponentFx;
class qmComponentContainer;

class frComponentFxMonitor {
public:
    enum { kMaxPerUpdate = 8 };

    explicit frComponentFxMonitor(qmComponentContainer* owner) : m_pOwner(owner) {}

    // Returns how many effects went back.
    u32 Update();
    u32 ReleaseAll();

    qmComponentContainer* GetOwner() const { return m_pOwner; }

private:
    // Off the owner, then destroyed in place and handed to its pool when it
    // has one; false when the owner would not let it go.
    bool Return(ComponentFx* effect);

    qmComponentContainer* m_pOwner;
};
