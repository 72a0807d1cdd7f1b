// qmProfileActionLoad: reads one save slot's data into the caller's buffer.
// While the slot headers are stale it first runs a list action and comes
// back after it. An empty slot fails; otherwise the cloud copy (when cloud
// storage is enabled) or the local file must hold exactly 128 + length
// bytes: a missing, short, long or unreadable file fails and leaves the
// destination untouched.
#pragma once

#include "profile/qmProfileAction.h"

class qmProfileActionList;

class qmProfileActionLoad : public qmProfileAction {
public:
    qmProfileActionLoad(qmProfile* profile, void* destination, u32 length, u32 slot);
    ~qmProfileActionLoad() override;
    void Update() override;

    u32 GetSlot() const { return m_slot; }

private:
    bool ReadInto(const u8* bytes, u32 size);

    u8* m_destination;
    u32 m_length;
    u32 m_slot;
    qmProfileActionList* m_contentList;
    bool m_done;
};
