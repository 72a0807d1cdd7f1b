// A device index buffer of 16-bit or 32-bit indices.
//
// Release (and so destruction) belongs to the release-list thread: the game
// thread hands buffers to qmRenderReleaseCommands::ReleaseIndexBuffer.
#pragma once

#include "base/qmTypes.h"

class IDirect3DIndexBuffer9;

class qmIndexBuffer {
public:
    qmIndexBuffer();
    qmIndexBuffer(bool wide, u32 count, u32 usage);
    ~qmIndexBuffer();
    qmIndexBuffer(const qmIndexBuffer&) = delete;
    qmIndexBuffer& operator=(const qmIndexBuffer&) = delete;

    // wide: 32-bit indices. A zero count, a buffer that exists already and a
    // size past 4 GiB are reported and create nothing.
    void Create(bool wide, u32 count, u32 usage);
    // The whole buffer (null on failure).
    void* Lock(u32 flags);
    void Unlock();
    void Release();

    u32 GetCount() const { return m_count; }
    u32 GetIndexSize() const { return m_indexSize; }
    u32 GetIndexFormat() const { return m_indexFormat; }
    bool IsNull() const { return m_indexBuffer == nullptr; }
    IDirect3DIndexBuffer9* GetDeviceBuffer() const { return m_indexBuffer; }

private:
    u32 m_indexSize;
    u32 m_indexFormat;
    u32 m_count;
    IDirect3DIndexBuffer9* m_indexBuffer;
};
