/*
 * Keeps a fixed-capacity array of vertex-buffer pointers, allocated once from the current heap,
 * which Commit walks to commit each buffer. Registration appends, removal swaps the last entry
 * into the gap, and all three take the same critical section. A size of 0 or a failed allocation
 * leaves capacity 0, so every registration reports and is dropped.
 */
#include "render/qmRenderTransferList.h"

#include "base/qmAssert.h"
#include "memory/qmMemory.h"
#include "render/qmVertexBufferBase.h"

qmRenderTransferList::qmRenderTransferList(u32 size) : m_listSize(0), m_vbListPos(0), m_vbList(nullptr)
{
    qmHeap* heap = qmGetCurrentHeap();
    if (size > 0 && heap)
        m_vbList = static_cast<qmVertexBufferBase**>(QM_ALLOC(heap, static_cast<size_t>(size) * sizeof(*m_vbList)));
    if (m_vbList)
        m_listSize = size;
}

qmRenderTransferList::~qmRenderTransferList()
{
    QM_FREE(m_vbList);
    m_vbList = nullptr;
}

void qmRenderTransferList::RegisterVertexBuffer(qmVertexBufferBase* buffer)
{
    qmScopedCriticalSection lock(m_lock);
    // Room for size - 1 entries (none for a list of size 0).
    const bool room = m_vbListPos + 1 < m_listSize;
    QM_ASSERT_TEXT(room, "m_vbListPos < m_listSize-1",
                   "qmRenderTransferList::RegisterVertexBuffer(ERROR) Over availible vertex buffer count\n");
    if (!room || !buffer)
        return;
    m_vbList[m_vbListPos++] = buffer;
}

void qmRenderTransferList::UnregisterVertexBuffer(qmVertexBufferBase* buffer)
{
    qmScopedCriticalSection lock(m_lock);
    for (u32 i = 0; i < m_vbListPos; ++i) {
        if (m_vbList[i] == buffer) {
            // The last entry fills the gap, so array order, and with it Commit's order, changes.
            // The vacated tail slot is then cleared.
            m_vbList[i] = m_vbList[--m_vbListPos];
            m_vbList[m_vbListPos] = nullptr;
            return;
        }
    }
}

void qmRenderTransferList::Commit()
{
    qmScopedCriticalSection lock(m_lock);
    for (u32 i = 0; i < m_vbListPos; ++i)
        m_vbList[i]->Commit();
}
