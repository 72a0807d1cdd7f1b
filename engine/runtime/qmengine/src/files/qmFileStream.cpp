/*
 * Shares one qmFileStream per path hash through a locked 64-bucket table and drives its reads
 * through the file system job. Get links a new stream with two references: the caller's, and one
 * held by the open message it posts. Each RequestRead adds a reference and a pending count.
 * HandleRead fills the request on the job thread, Answer posts it to the stream's reply queue, and
 * FinishRequest drops the reference. The last Release unlinks the stream under the lock and
 * destroys it after leaving it.
 */
#include "files/qmFileStream.h"

#include <atomic>
#include <new>
#include <string.h>

#include "base/qmAssert.h"
#include "base/qmCriticalSection.h"
#include "base/qmHash.h"
#include "files/private/qmFileStreamOpen.h"
#include "files/qmFileStreamRequest.h"
#include "files/qmFileSystemJob.h"
#include "memory/qmMemory.h"

namespace {

// The stream table. Streams may be released on the file system job's thread
// (the open message's reference), so the table has a lock.
struct StreamTable {
    // Held around every lookup, link, unlink and reference drop, so Get can never hand out a
    // stream whose count has already reached zero.
    qmCriticalSection lock;
    qmList<qmFileStream> buckets[qmFileStream::kBuckets];
};

StreamTable& Table()
{
    static StreamTable s_table;
    return s_table;
}

}  // namespace

qmFileStream::qmFileStream(const char* path, u32 nameHash)
    : m_refCount(0), m_nameHash(nameHash), m_node(this), m_pendingRequests(0), m_path(nullptr), m_opened(0)
{
    const size_t length = strlen(path);
    m_path = static_cast<char*>(qmHeapNew(length + 1, g_engineHeap, __FILE__, __LINE__));
    if (m_path)
        memcpy(m_path, path, length + 1);
}

qmFileStream::~qmFileStream()
{
    // m_opened is stored before the open message's reference is dropped, and Get's failure path
    // stores it itself, so when the last reference goes this wait normally ends at once.
    while (!IsOpened())
        SwitchToThread();
    // Answers that arrived but were never taken are freed here, together with any buffer the job
    // allocated for them.
    while (qmMessage* message = m_replies.TryGet()) {
        qmFileStreamRequest* request = static_cast<qmFileStreamRequest*>(message);
        if (request->m_jobBuffer)
            qmHeap::Free(request->m_buffer);
        delete request;
    }
    m_reader.CloseIfOpen();
    qmHeapDelete(m_path);
}

qmFileStream* qmFileStream::Get(const char* path)
{
    if (!path || !qmFileSystemJob::GetSingleton())
        return nullptr;
    const u32 hash = qmHash(path, strlen(path), QM_NAME_HASH_SEED);
    StreamTable& table = Table();
    qmScopedCriticalSection lock(table.lock);
    qmList<qmFileStream>& bucket = table.buckets[hash % kBuckets];
    for (qmListNode<qmFileStream>* node = bucket.GetHead(); node; node = node->GetNext()) {
        // Streams are matched by name hash alone, so two paths with equal hashes share the stream
        // opened first.
        if (node->GetData()->m_nameHash == hash) {
            node->GetData()->AddRef();
            return node->GetData();
        }
    }
    qmFileStream* stream = QM_NEW(g_engineHeap) qmFileStream(path, hash);
    if (!stream)
        return nullptr;
    qmFileStreamOpen* open = QM_NEW(g_engineHeap) qmFileStreamOpen(stream);
    // m_opened is set before destruction so the destructor does not spin on a stream whose open
    // message was never posted.
    if (!stream->m_path || !open) {
        delete open;
        stream->m_opened.store(1, std::memory_order_relaxed);
        stream->~qmFileStream();
        qmHeapDelete(stream);
        return nullptr;
    }
    // Both references are counted before the open message is posted, so HandleOpen's Release
    // cannot bring the count to zero first.
    bucket.PushBack(&stream->m_node);
    stream->AddRef();  // the caller's
    stream->AddRef();  // the open message's
    qmFileSystemJob::Post(open);
    return stream;
}

void qmFileStream::AddRef() { InterlockedIncrement(&m_refCount); }

void qmFileStream::Release()
{
    StreamTable& table = Table();
    {
        qmScopedCriticalSection lock(table.lock);
        // The decrement happens under the table lock so a concurrent Get cannot find this stream
        // and add a reference between the count reaching zero and the unlink.
        const LONG count = InterlockedDecrement(&m_refCount);
        if (count > 0)
            return;
        QM_ASSERT_MSG(count == 0, "qmFileStream::Release(ERROR) Stream %s released once too often\n", GetPath());
        // A count below zero means one Release too many; it is reported and the stream is not
        // destroyed again.
        if (count < 0)
            return;
        table.buckets[m_nameHash % kBuckets].Remove(&m_node);
    }
    this->~qmFileStream();
    qmHeapDelete(this);
}

u32 qmFileStream::GetStreamCount()
{
    StreamTable& table = Table();
    qmScopedCriticalSection lock(table.lock);
    u32 count = 0;
    for (u32 i = 0; i < kBuckets; ++i)
        count += table.buckets[i].GetSize();
    return count;
}

qmFileStreamRequest* qmFileStream::RequestRead(void* buffer, u32 size, u32 offset, uintptr_t userValue)
{
    qmFileStreamRequest* request = QM_NEW(g_engineHeap) qmFileStreamRequest(this, buffer, size, offset, userValue);
    if (!request)
        return nullptr;
    // The reference and the pending count are taken before posting, so the job cannot answer an
    // uncounted request.
    AddRef();
    InterlockedIncrement(&m_pendingRequests);
    qmFileSystemJob::Post(request);
    return request;
}

qmFileStreamRequest* qmFileStream::TryGetAnswer() { return static_cast<qmFileStreamRequest*>(m_replies.TryGet()); }

void qmFileStream::FinishRequest(qmFileStreamRequest* request)
{
    if (!request)
        return;
    // The stream is read before the request is deleted and released last, because that Release may
    // destroy the stream.
    qmFileStream* stream = request->m_stream;
    if (request->m_jobBuffer)
        qmHeap::Free(request->m_buffer);
    delete request;
    if (stream)
        stream->Release();
}

void qmFileStream::Answer(qmFileStreamRequest* request, u8 result)
{
    request->m_result = result;
    qmFileStream* stream = request->m_stream;
    // The pending count drops before the answer is posted, so an owner holding the answer already
    // sees it counted out.
    InterlockedDecrement(&stream->m_pendingRequests);
    stream->m_replies.Post(request);
}

void qmFileStream::HandleOpen(qmMessage* message)
{
    qmFileStream* stream = static_cast<qmFileStreamOpen*>(message)->m_stream;
    stream->m_reader.Open(stream->GetPath());
    delete message;
    // m_opened only marks that the open was handled; the result of m_reader.Open is not kept.
    stream->m_opened.store(1, std::memory_order_release);
    stream->Release();
}

void qmFileStream::HandleRead(qmMessage* message)
{
    qmFileStreamRequest* request = static_cast<qmFileStreamRequest*>(message);
    qmFileStream* stream = request->m_stream;
    if (!request->m_doRead.load(std::memory_order_relaxed)) {
        Answer(request, 0);
        return;
    }
    // With no buffer, the job allocates m_size bytes from s_miscHeap. Without that heap, or if the
    // allocation fails, the buffer stays null and the request is answered with 0.
    if (!request->m_buffer && request->m_size) {
        request->m_buffer = s_miscHeap ? s_miscHeap->AllocDebug(request->m_size, __FILE__, __LINE__) : nullptr;
        if (request->m_buffer) {
            qmHeap::SetAllocName(request->m_buffer, "File streaming buffer");
            request->m_jobBuffer = 1;
        }
    }
    // A zero-size request counts as read without calling the reader: size 0 gives result 1 even
    // with no buffer.
    bool result = request->m_size == 0;
    if (!result && request->m_buffer)
        result = stream->m_reader.Read(request->m_buffer, request->m_size, request->m_offset);
    QM_ASSERT_MSG(result, "qmFileSystem::Run(ERROR) : Could not read from file");
    // A failed read is answered as not read.
    Answer(request, result ? 1 : 0);
}

void qmFileStream::HandleCancel(qmMessage* message)
{
    // A cancelled open still sets m_opened and drops the open message's reference, so the stream
    // can be destroyed although its reader was never opened.
    if (message->GetType() == qmFileStreamOpen::kType) {
        qmFileStream* stream = static_cast<qmFileStreamOpen*>(message)->m_stream;
        delete message;
        stream->m_opened.store(1, std::memory_order_release);
        stream->Release();
        return;
    }
    Answer(static_cast<qmFileStreamRequest*>(message), 0);
}
