// qmDecompressJob: decodes LZ containers (qmLZBlock.h) for any thread.
//
// Users queue a request (one container or several back to back, a
// destination or none, a callback and a heap); the job splits each container
// into its chunks, decodes the chunks in parallel on its task set and calls
// the callback once per container, on the job's thread, in order.
//
// Every container is checked before it is decoded and every chunk while it
// is decoded; a damaged one is reported ("qmDecompressJob::ProcessQueue(ERROR)
// ...") and its callback carries the failure in info->result.
//
// Without a destination the job allocates one "Decompression Buffer" for all
// containers of the request from the request's heap; it belongs to the
// caller from the first callback on (info->firstDst, null when none could be
// made).
#pragma once

#include "base/qmTypes.h"
#include "jobs/qmJob.h"
#include "qmLZBlock.h"

class qmHeap;
class qmTaskSet;
struct qmDecompressTask;

struct qmDecompressInfo {
    void* userData;
    const void* src;        // the container just decoded; null when it could not be found
    void* dst;              // its output; null when there is none
    const void* firstSrc;   // the request's first container
    void* firstDst;         // the request's first output
    u32 index;              // of this container in the request
    u32 numContainers;
    qmTaskSet* taskSet;
    const qmDecompressTask* request;
    qmLZResult result;      // QMLZ_OK when the whole container was decoded
    u32 decompressedSize;   // bytes of this container's output (0 when unknown)
};

typedef void (*qmDecompressCallback)(qmDecompressInfo* info);

// What a caller asks for. The sizes bound every read and write: srcSize is
// the number of bytes readable from src (covering all containers), dstSize
// the capacity of dst.
struct qmDecompressRequest {
    void* dst;            // or null: the job allocates the output
    u64 dstSize;
    const void* src;      // the first container
    u64 srcSize;
    void* userData;
    u32 numContainers;    // back to back from src
};

// The queued form of a request: one record of the "Decompress Tasks" slab.
struct qmDecompressTask {
    qmDecompressRequest request;
    qmDecompressCallback callback;
    qmHeap* heap;
    qmDecompressTask* next;
};

class qmDecompressJob : public qmJob {
public:
    static constexpr u32 kMaxRequests = 2048;

    // Counts one more running decompress job. Made with QM_NEW from the
    // Engine heap and queued on the pool by the engine object. numWorkers:
    // workers of its task set; 0 = one per logical core (at most 12).
    explicit qmDecompressJob(u32 numWorkers = 0);
    ~qmDecompressJob() override;

    void Run() override;
    // The job body: serves requests until a wake finds the queue empty.
    void ProcessQueue();

    // Queues a request from any thread. False when the request is malformed
    // or every request record is in use (both reported), or after Close
    // until the next job is made (not reported: a shut-down refuses what
    // comes late); its callback then never comes.
    static bool QueueRequest(const qmDecompressRequest& request, qmDecompressCallback callback, qmHeap* heap);

    // Wakes every running decompress job once with an empty queue and waits
    // until all have ended (requests queued before are served first; later
    // ones wait for the next job).
    static void StopAll();
    // StopAll for good (the engine's shut-down): from here until a job is
    // made again requests are refused, so that no owner waits for a callback
    // that would never come.
    static void Close();

    static u32 GetNumThreads();
    static u32 GetNumQueuedRequests();

private:
    void Serve(qmDecompressTask* task);
    qmLZResult DecodeContainer(const qmLZContainer& container, u8* out);
    void Finish();

    qmTaskSet* m_taskSet;
    u32 m_numWorkers;
    bool m_finished;

    static LONG s_numThreads;  // interlocked
};
