// qmTweakFloat: a float tweak. Select starts and ends editing (Back ends it
// too); while editing Up and Down add and take the step, StepDown and StepUp
// make the step ten times finer or coarser, and the change callback hears
// the value after every key.
#pragma once

#include "tweak/qmTweakBase.h"

class qmTweakFloat : public qmTweakBase {
public:
    typedef void (*ChangeCallback)(f32 value);

    qmTweakFloat(qmHeap* heap, const char* name, f32* value);

    void SetChangeCallback(ChangeCallback callback) { m_callback = callback; }
    s32 GetStepExponent() const { return m_stepExponent; }
    f32 GetStep() const { return m_step; }
    f32* GetValue() const { return m_value; }

    bool HandleInput(u32 key) override;
    void Draw(const qmTweakPoint& namePos, const qmTweakPoint& valuePos, u32 colour, bool visible) override;
    // "%.7g" of the value ("NaN", "Inf", "-Inf"); while editing ", " and the step follow.
    void FormatValue(char* buffer, u32 size) const override;

private:
    s32 m_stepExponent;
    f32 m_step;
    f32* m_value;
    ChangeCallback m_callback;
};
