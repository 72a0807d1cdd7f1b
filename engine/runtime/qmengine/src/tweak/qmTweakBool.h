// qmTweakBool: a switch. Select flips it and tells the change callback the
// new value; it never enters edit mode. It edits a bool or a byte flag (0/1).
#pragma once

#include "tweak/qmTweakBase.h"

class qmTweakBool : public qmTweakBase {
public:
    typedef void (*ChangeCallback)(bool value);

    qmTweakBool(qmHeap* heap, const char* name, bool* value, ChangeCallback callback = nullptr);
    qmTweakBool(qmHeap* heap, const char* name, u8* flag, ChangeCallback callback = nullptr);

    bool GetValue() const;

    bool HandleInput(u32 key) override;
    void Draw(const qmTweakPoint& namePos, const qmTweakPoint& valuePos, u32 colour, bool visible) override;
    // "true" or "false".
    void FormatValue(char* buffer, u32 size) const override;

private:
    bool* m_value;
    u8* m_flag;
    ChangeCallback m_callback;
};
