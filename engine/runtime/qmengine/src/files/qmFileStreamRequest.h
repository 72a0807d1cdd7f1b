// qmFileStreamRequest: one read of a stream (type 55, priority 50). It goes
// to the file system job and comes back on the stream's reply queue with its
// result: 1 = read, 0 = not read.
#pragma once

#include <atomic>

#include "base/qmTypes.h"
#include "jobs/qmMessage.h"

class qmFileStream;

class qmFileStreamRequest : public qmMessage {
public:
    static constexpr u32 kType = 55;

    qmFileStreamRequest(qmFileStream* stream, void* buffer, u32 size, u32 offset, uintptr_t userValue);

    qmFileStream* m_stream;
    // The destination; the job allocates one (named "File streaming buffer")
    // when the request came without.
    void* m_buffer;
    u32 m_size;
    u32 m_offset;
    std::atomic<u8> m_doRead;
    u8 m_result;
    // Set when m_buffer was allocated by the job (the owner frees it).
    u8 m_jobBuffer;
    uintptr_t m_userValue;
};
