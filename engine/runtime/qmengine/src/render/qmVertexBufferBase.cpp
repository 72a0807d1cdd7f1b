/*
 * Keeps a D3D9 vertex buffer and, for dynamic usage, two zeroed system-memory copies that the game
 * thread writes in turn. Lock hands out the current copy. Commit records which copy, and how many
 * vertices, the game list's index should upload, flips the current copy and queues an upload on
 * that render list. Upload, run for the executing list, copies that copy into the device buffer
 * under a discard lock. Static buffers skip the copies and lock the device buffer directly, and
 * Release leaves the transfer list before freeing the copies.
 */
#include "render/qmVertexBufferBase.h"

#include <cstring>

#include "base/qmAssert.h"
#include "d3d9/D3D9.h"
#include "memory/qmMemory.h"
#include "render/private/qmRenderThreadCheck.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderDevice.h"
#include "render/qmRenderTransferList.h"

namespace {

// The list index the game thread is filling; 0 when no render device exists yet, so Commit still
// indexes m_copyIndex in range.
u32 GameListIndex()
{
    qmRenderDevice* device = qmRenderDevice::PeekSingleton();
    return device ? device->GetGameListIndex() : 0;
}

// The list index the render thread is executing, with the same fallback of 0.
u32 RenderListIndex()
{
    qmRenderDevice* device = qmRenderDevice::PeekSingleton();
    return device ? device->GetRenderListIndex() : 0;
}

}  // namespace

qmVertexBufferBase::qmVertexBufferBase()
    : m_debugName(nullptr),
      m_committedCount{0, 0},
      m_copyIndex{0, 0},
      m_currentCopy(0),
      m_writtenThisFrame(0),
      m_vertexId(-1),
      m_stride(0),
      m_count(0),
      m_capacity(0),
      m_usage(0),
      m_vertexBuffer(nullptr),
      m_copies{nullptr, nullptr},
      m_copyBytes(0)
{
}

// Destruction therefore carries Release's thread rule.
qmVertexBufferBase::~qmVertexBufferBase()
{
    Release();
}

void qmVertexBufferBase::InitTyped(s32 vertexId, u32 stride, u32 count, u32 usage, const char* debugName)
{
    QM_ASSERT_MSG(debugName, "qmVertexBuffer requires a debug name\n");
    // The typed constructors pass stride before count, while Init takes count before stride, hence
    // the swap here.
    Init(vertexId, count, stride, usage, debugName);
}

void qmVertexBufferBase::Init(s32 vertexId, u32 count, u32 stride, u32 usage, const char* debugName)
{
    m_debugName = debugName;
    m_vertexId = vertexId;
    m_stride = stride;
    // Computed in 64 bits: 0x10000000 vertices of 32 bytes make 8 GiB, which would wrap to 0 in 32
    // bits.
    const u64 size = static_cast<u64>(count) * stride;
    QM_ASSERT_MSG(size <= 0xFFFFFFFFu, "qmVertexBufferBase::Init(ERROR) %s: %u vertices of %u bytes do not fit a buffer\n",
                  debugName ? debugName : "", count, stride);
    if (size > 0xFFFFFFFFu) {
        // Nothing is created, so a later Lock finds no storage and returns null.
        m_count = m_capacity = 0;
        return;
    }
    m_count = count;
    m_capacity = count;
    Create(static_cast<u32>(size), usage, debugName);
}

void qmVertexBufferBase::Create(u32 sizeInBytes, u32 usage, const char* debugName)
{
    // The name is stored before the duplicate check, so a second Create renames the buffer but
    // keeps the first device buffer.
    m_debugName = debugName;
    QM_ASSERT_TEXT(m_vertexBuffer == nullptr, "m_vertexBuffer == NULL");
    if (m_vertexBuffer)
        return;
    m_usage = usage;
    qmRenderDevice* device = qmRenderDevice::PeekSingleton();
    QM_ASSERT_MSG(device, "qmVertexBufferBase::Create(ERROR) %s: there is no render device\n",
                  debugName ? debugName : "");
    IDirect3DDevice9* d3d = device ? device->GetD3DDevice() : nullptr;
    if (!d3d)
        return;  // a device whose creation failed has reported already
    // Write-only is added to every usage, static or dynamic.
    HRESULT result =
        d3d->CreateVertexBuffer(sizeInBytes, usage | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &m_vertexBuffer, nullptr);
    QM_ASSERT(result == D3D_OK);
    if (result != D3D_OK) {
        m_vertexBuffer = nullptr;
        return;
    }
    // Static buffers end here, with no copies and no transfer-list entry.
    if (!(usage & kUsageDynamic))
        return;

    // Dynamic: two system-memory copies, zeroed so an upload before the first
    // write draws nothing stray.
    qmHeap* heap = qmGetCurrentHeap();
    for (void*& copy : m_copies) {
        copy = heap ? QM_ALLOC(heap, sizeInBytes) : nullptr;
        if (copy)
            std::memset(copy, 0, sizeInBytes);
    }
    // All or nothing: if either copy failed, both copies and the device buffer go, so there is
    // never a dynamic buffer that has a device buffer but no copies.
    if (!m_copies[0] || !m_copies[1]) {
        QM_ASSERT_MSG(0, "qmVertexBufferBase::Create(ERROR) %s: no memory for the copies of a dynamic buffer\n",
                      debugName ? debugName : "");
        QM_FREE(m_copies[0]);
        QM_FREE(m_copies[1]);
        m_copies[0] = m_copies[1] = nullptr;
        m_vertexBuffer->Release();
        m_vertexBuffer = nullptr;
        return;
    }
    m_copyBytes = sizeInBytes;
    // Fresh bookkeeping: the game writes copy 0 first and neither list has anything committed.
    m_committedCount[0] = m_committedCount[1] = 0;
    m_copyIndex[0] = m_copyIndex[1] = 0;
    m_currentCopy = 0;
    m_writtenThisFrame = 0;
    qmRenderTransferList* transfers = qmRenderTransferList::PeekSingleton();
    QM_ASSERT_MSG(transfers, "qmVertexBufferBase::Create(ERROR) %s: dynamic buffer without a transfer list\n",
                  debugName ? debugName : "");
    if (transfers)
        transfers->RegisterVertexBuffer(this);
}

void qmVertexBufferBase::SetCount(u32 count)
{
    QM_ASSERT_TEXT(count <= m_capacity, "m_count <= m_size",
                   "qmVertexBufferBase::SetCount(ERROR) Vertex count must not exceed vertex Size");
    // E.g. a capacity of 64 and a count of 100 give 64.
    m_count = count <= m_capacity ? count : m_capacity;
}

void* qmVertexBufferBase::Lock(u32 seed)
{
    // Only a dynamic buffer whose Create succeeded has copies; this path never touches the device
    // buffer, which the render thread fills.
    if (m_copies[m_currentCopy]) {
        void* current = m_copies[m_currentCopy];
        // Only the first lock of a frame copies; later locks in the same frame return the same
        // pointer with the writes so far intact. The bytes copied are m_count vertices of the
        // other copy, capped at the copy size.
        if ((seed & 1u) && !m_writtenThisFrame) {
            u64 bytes = static_cast<u64>(m_count) * m_stride;
            if (bytes > m_copyBytes)
                bytes = m_copyBytes;
            std::memcpy(current, m_copies[m_currentCopy ^ 1u], static_cast<size_t>(bytes));
        }
        m_writtenThisFrame = 1;
        return current;
    }
    // A dynamic buffer without copies gets null rather than the device buffer.
    if (!m_vertexBuffer || IsDynamic())
        return nullptr;
    void* data = nullptr;
    HRESULT result = m_vertexBuffer->Lock(0, 0, &data, 0);
    QM_ASSERT(result == D3D_OK);
    return result == D3D_OK ? data : nullptr;
}

void qmVertexBufferBase::Unlock()
{
    // Dynamic buffers have nothing locked, so Unlock does nothing for them.
    if (!m_vertexBuffer || IsDynamic())
        return;
    HRESULT result = m_vertexBuffer->Unlock();
    QM_ASSERT(result == D3D_OK);
}

void qmVertexBufferBase::Commit()
{
    const u32 game = GameListIndex();
    // Example: a frame on game list 0 that wrote copy 0 sets m_copyIndex[0] to 0 and makes copy 1
    // current, so the next frame, on list 1, writes copy 1.
    if (m_writtenThisFrame) {
        m_copyIndex[game] = m_currentCopy;
        m_committedCount[m_currentCopy] = m_count;
        m_currentCopy ^= 1u;
        m_writtenThisFrame = 0;
        // Queued on the list being filled, so Upload runs when the render thread executes that
        // list and reads m_copyIndex at that same index.
        qmRenderCommandList::GetRenderList(game).UploadVertexBuffer(this);
    } else {
        // Nothing new: the device buffer keeps what the last upload put there.
        m_copyIndex[game] = m_copyIndex[game ^ 1u];
    }
}

void qmVertexBufferBase::Upload()
{
    // Static buffers and dynamic ones without copies have nothing to upload.
    if (!m_vertexBuffer || !m_copies[0] || !m_copies[1])
        return;
    // The copy committed while this list was filled; the game thread has since moved on to the
    // other copy.
    const u32 copy = m_copyIndex[RenderListIndex()];
    // Only the committed vertices are copied, capped at the copy size.
    u64 bytes = static_cast<u64>(m_committedCount[copy]) * m_stride;
    if (bytes > m_copyBytes)
        bytes = m_copyBytes;
    void* data = nullptr;
    // Discard lets the device hand out fresh memory instead of waiting on draws that still use the
    // old contents.
    HRESULT result = m_vertexBuffer->Lock(0, 0, &data, D3DLOCK_DISCARD);
    QM_ASSERT(result == D3D_OK);
    if (result != D3D_OK || !data)
        return;
    std::memcpy(data, m_copies[copy], static_cast<size_t>(bytes));
    result = m_vertexBuffer->Unlock();
    QM_ASSERT(result == D3D_OK);
}

void qmVertexBufferBase::Release()
{
    // This also makes a second Release do nothing.
    if (!m_vertexBuffer)
        return;
    QM_ASSERT_TEXT(qmRenderThreadCheck::IsRenderOrReleaseThread(),
                   "qmSystem::GetCurrentThreadId() == qmRenderManagerHelper::GetThreadId() || "
                   "qmSystem::GetCurrentThreadId() == qmRenderManager::GetThreadId()",
                   "qmVertexBufferBase::Release(ERROR) %s: released outside the render threads\n",
                   m_debugName ? m_debugName : "");
    m_vertexId = -1;
    m_stride = 0;
    if (m_copies[0] || m_copies[1]) {
        // Out of the transfer list first, so no commit sees the copies go.
        qmRenderTransferList* transfers = qmRenderTransferList::PeekSingleton();
        if (transfers)
            transfers->UnregisterVertexBuffer(this);
        QM_FREE(m_copies[0]);
        QM_FREE(m_copies[1]);
        m_copies[0] = m_copies[1] = nullptr;
        m_copyBytes = 0;
    }
    // The buffer has no storage from here on; count and capacity keep their values.
    m_vertexBuffer->Release();
    m_vertexBuffer = nullptr;
}
