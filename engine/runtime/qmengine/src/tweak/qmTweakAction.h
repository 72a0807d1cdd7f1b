// qmTweakAction: a menu line that runs its handler on Select. The handler
// belongs to the registering code; its text is shown as the item's value.
#pragma once

#include "tweak/qmTweakBase.h"

class qmTweakActionHandler {
public:
    virtual ~qmTweakActionHandler() = default;
    virtual void Execute() = 0;
    virtual const char* GetText() const { return "Go!"; }
};

class qmTweakAction : public qmTweakBase {
public:
    qmTweakAction(qmHeap* heap, const char* name, qmTweakActionHandler* handler);

    qmTweakActionHandler* GetHandler() const { return m_handler; }

    bool HandleInput(u32 key) override;
    void Draw(const qmTweakPoint& namePos, const qmTweakPoint& valuePos, u32 colour, bool visible) override;
    void FormatValue(char* buffer, u32 size) const override;

private:
    qmTweakActionHandler* m_handler;
};
