// frNetDataTracker: remembers, per key byte, the bytes an entity last sent,
// so that unchanged values are not sent again. An owned component of its
// entity.
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"

class frNetDataTracker : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)

public:
    enum { kMaxDataSize = 25, kMaxRecords = 16 };

    explicit frNetDataTracker(qmComponentContainer* owner);

    // Stores the bytes for the key (at most 25; a longer value is reported
    // and not recorded). No record left: nothing is recorded.
    void Record(u8 key, const void* bytes, u32 count);
    // True when the key's record holds at least position + count bytes and
    // those from position equal the given ones.
    bool IsUnchanged(u8 key, const void* bytes, u32 count, u32 position) const;
    void Clear(u8 key);

private:
    struct Entry {
        u8 used;
        u8 key;
        u8 count;
        u8 data[kMaxDataSize];
    };
    Entry* Find(u8 key) const;

    Entry m_entries[kMaxRecords];
};
