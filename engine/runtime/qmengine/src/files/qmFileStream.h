// qmFileStream: a named file kept open on the file system job's thread, from
// which its owner reads pieces asynchronously. Each read is a request message
// to the job; the answer comes back on the stream's own reply queue.
//
//   qmFileStream* stream = qmFileStream::Get("level1/tiles.bin");
//   stream->RequestRead(nullptr, 4096, offset, myTag);
//   ... each frame:
//   while (qmFileStreamRequest* answer = stream->TryGetAnswer()) {
//       if (answer->m_result) Use(answer->m_buffer, answer->m_userValue);
//       stream->FinishRequest(answer);   // frees the job's buffer, drops the request's reference
//   }
//   stream->Release();
//
// Streams are shared by name (64 buckets by the name's hash).
#pragma once

#include <atomic>

#include "base/qmTypes.h"
#include "containers/qmList.h"
#include "files/qmFileReader.h"
#include "jobs/qmMessageQueue.h"
#include "win32/Sync.h"

class qmFileStreamRequest;
class qmMessage;

class qmFileStream {
public:
    static constexpr u32 kBuckets = 64;

    // The stream of the path with one more reference; a new stream posts its
    // open message to the file system job. Null without a job.
    static qmFileStream* Get(const char* path);

    void AddRef();
    // Drops one reference; the last one unlinks and deletes the stream (after
    // waiting until its open message has been handled).
    void Release();

    // Posts a read of size bytes at offset into buffer (or into a buffer the
    // job allocates when buffer is null). The request holds a reference to
    // the stream until FinishRequest.
    qmFileStreamRequest* RequestRead(void* buffer, u32 size, u32 offset, uintptr_t userValue);
    // An answered request, or null at once.
    qmFileStreamRequest* TryGetAnswer();
    // Frees a buffer the job allocated, deletes the request and drops its
    // reference to the stream (which may delete the stream).
    static void FinishRequest(qmFileStreamRequest* request);

    const char* GetPath() const { return m_path ? m_path : ""; }
    bool IsOpened() const { return m_opened.load(std::memory_order_acquire) != 0; }
    u32 GetPendingCount() const
    {
        const LONG count = std::atomic_ref<LONG>(const_cast<LONG&>(m_pendingRequests)).load(std::memory_order_acquire);
        return static_cast<u32>(count);
    }
    LONG GetRefCount() const
    {
        return std::atomic_ref<LONG>(const_cast<LONG&>(m_refCount)).load(std::memory_order_acquire);
    }
    // Live streams (for reports and tests).
    static u32 GetStreamCount();

    // File system job side: open (type 54), read (type 55), and the answer
    // given to either when the job stops before handling it.
    static void HandleOpen(qmMessage* message);
    static void HandleRead(qmMessage* message);
    static void HandleCancel(qmMessage* message);

    LONG m_refCount;  // interlocked
    u32 m_nameHash;
    qmListNode<qmFileStream> m_node;
    qmFileReader m_reader;
    qmMessageQueue m_replies;
    LONG m_pendingRequests;  // interlocked
    char* m_path;
    std::atomic<u8> m_opened;

private:
    explicit qmFileStream(const char* path, u32 nameHash);
    ~qmFileStream();
    qmFileStream(const qmFileStream&) = delete;
    qmFileStream& operator=(const qmFileStream&) = delete;

    static void Answer(qmFileStreamRequest* request, u8 result);
};
