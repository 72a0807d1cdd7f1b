// qmRenderTransferList: the dynamic vertex buffers committed once a frame.
//
// Owned by the foundation job (room for 512 entries). Dynamic buffers
// register themselves when created and leave when released; Commit runs on
// the game thread before the render passes are packed and appends an upload
// to the game render list for every buffer written this frame. The lock keeps
// registration (any thread) apart from the commit.
#pragma once

#include "base/qmCriticalSection.h"
#include "base/qmSingleton.h"
#include "base/qmTypes.h"

class qmVertexBufferBase;

class qmRenderTransferList : public qmSingleton<qmRenderTransferList> {
public:
    static const u32 kDefaultSize = 512;

    // Holds at most size - 1 buffers.
    explicit qmRenderTransferList(u32 size);
    ~qmRenderTransferList();

    // A full list reports and leaves the buffer out.
    void RegisterVertexBuffer(qmVertexBufferBase* buffer);
    // The last entry takes the removed buffer's place; an unknown buffer is ignored.
    void UnregisterVertexBuffer(qmVertexBufferBase* buffer);
    // Commits every registered buffer in array order.
    void Commit();

    u32 GetSize() const { return m_listSize; }
    u32 GetCount() const { return m_vbListPos; }
    qmVertexBufferBase* GetBuffer(u32 index) const { return index < m_vbListPos ? m_vbList[index] : nullptr; }

private:
    qmCriticalSection m_lock;
    u32 m_listSize;
    u32 m_vbListPos;
    qmVertexBufferBase** m_vbList;
};
