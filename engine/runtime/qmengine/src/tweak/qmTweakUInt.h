// qmTweakUInt: an unsigned tweak edited one decimal digit at a time. Select
// starts and ends editing; Left and Right move the edited digit, Up and Down
// add and take its step without wrapping, and the change callback hears the
// value after every key while editing.
#pragma once

#include "tweak/qmTweakBase.h"

class qmTweakUInt : public qmTweakBase {
public:
    typedef void (*ChangeCallback)(u32 value);

    qmTweakUInt(qmHeap* heap, const char* name, u32* value);

    void SetChangeCallback(ChangeCallback callback) { m_callback = callback; }
    u16 GetDigitIndex() const { return m_digitIndex; }
    u32 GetStep() const { return m_step; }

    bool HandleInput(u32 key) override;
    void Draw(const qmTweakPoint& namePos, const qmTweakPoint& valuePos, u32 colour, bool visible) override;
    // The decimal digits ('-' in front from 2147483648 on); while editing the
    // edited digit stands between two '|', zeros padding up to it.
    void FormatValue(char* buffer, u32 size) const override;

private:
    u16 m_digitIndex;
    u32 m_step;
    u32* m_value;
    ChangeCallback m_callback;
};
