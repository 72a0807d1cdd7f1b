// qmLooseFileMessage (type 50): read a whole file from disk (not from a
// package) into a new block of a given heap. The file system job stores the
// block and its size in the message, calls the callback with the message and
// then deletes it; the callback takes over the block (null with size 0 when
// the file could not be read).
#pragma once

#include "base/qmTypes.h"
#include "jobs/qmMessage.h"

class qmHeap;
class qmLooseFileMessage;

typedef void (*qmLooseFileCallback)(qmLooseFileMessage* message);

class qmLooseFileMessage : public qmMessage {
public:
    static constexpr u32 kType = 50;

    qmLooseFileMessage(const char* path, qmHeap* heap, qmLooseFileCallback callback, void* user);
    ~qmLooseFileMessage() override;

    const char* GetPath() const { return m_path ? m_path : ""; }

    char* m_path;
    qmHeap* m_heap;
    qmLooseFileCallback m_callback;
    void* m_user;
    void* m_data;
    u32 m_size;
};
