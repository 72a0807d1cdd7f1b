// frNetDataTracker: remembers small data records by a one-byte id, so that an
// entity sends a value only when it changed. Records come from one pool of
// 350 shared by every tracker (game thread only); an empty pool stores
// nothing. An owned component of its entity.
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"

class frNetDataTracker : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)

public:
    enum { kMaxDataSize = 25, kPoolSize = 350 };

    explicit frNetDataTracker(qmComponentContainer* owner);
    // Returns every record to the pool.
    ~frNetDataTracker() override;

    // The record of id (a new one from the pool when there is none) takes the
    // bytes; more than kMaxDataSize is reported and stores nothing.
    void Set(u8 id, const void* bytes, u32 dataSize);
    // True when the record of id exists, holds at least offset + length bytes,
    // offset + length <= kMaxDataSize, and those bytes equal the given ones.
    bool Compare(u8 id, const void* bytes, u32 length, u32 offset) const;
    // Zeroes the record's bytes and length (the record stays).
    void Clear(u8 id);


    u32 GetRecordCount() const;
    // Records left in the shared pool.
    static u32 GetFreeRecordCount();

    struct Node {
        Node* next;
        u8 id;
        u8 count;
        u8 data[kMaxDataSize];
    };

private:
    Node* Find(u8 id) const;

    Node* m_records = nullptr;
};
