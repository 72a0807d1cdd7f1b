// qmFileMessage: a request about one named file (types 51 to 53): release
// a reference (51), read part of its data (52) and the answer to that read
// (53). Its priority equals its type. The name is the message's own copy
// from the Engine heap.
#pragma once

#include "base/qmTypes.h"
#include "jobs/qmMessage.h"

class qmMessageQueue;

class qmFileMessage : public qmMessage {
public:
    qmFileMessage(u32 type, const char* name, qmMessageQueue* replyQueue, uintptr_t value);
    ~qmFileMessage() override;

    const char* GetName() const { return m_name ? m_name : ""; }

    qmMessageQueue* m_replyQueue;
    uintptr_t m_value;
    char* m_name;
    void* m_destination;
    u32 m_offset;
    u32 m_length;
    // 1 once a seeked read has copied its bytes; 0 when it could not.
    u8 m_completed;
};
