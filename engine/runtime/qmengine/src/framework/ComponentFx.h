// ComponentFx: the common base of pooled visual-effect components. Every
// effect component answers this one type identity (derived classes declare
// none of their own), so an entity's effects are found with one lookup.
// An effect says when it has finished; the effect monitor
// (frComponentFxMonitor) then takes it off its owner and, when it came from a
// pool, destroys it in place and hands its memory back through the pool's
// Release.
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"

class ComponentFx;

// Where pooled effect components come from. Release takes back the memory of
// a component that was destroyed without being freed.
class ComponentFxPool {
public:
    virtual ~ComponentFxPool();
    virtual void Release(ComponentFx* component) = 0;
};

class ComponentFx : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)

public:
    explicit ComponentFx(qmComponentContainer* owner = nullptr, ComponentFxPool* pool = nullptr)
        : qmComponent(owner), m_pPool(pool)
    {
    }

    // The effect has played out and may be returned.
    virtual bool IsFinished() const = 0;
    // The pool the component came from, or null.
    virtual ComponentFxPool* GetPool() const { return m_pPool; }

private:
    ComponentFxPool* m_pPool;
};
