// A device index buffer of 16-bit or 32-bit indices.
#pragma once

#include "core/qmTypes.h"

class IDirect3DIndexBuffer9;

class qmIndexBuffer {
public:
    qmIndexBuffer();
    qmIndexBuffer(bool wide, u32 count, u32 usage);
    ~qmIndexBuffer();

    void Create(bool wide, u32 count, u32 usage);
    // The whole buffer (null on failure).
    void* Lock(u32 flags);
    void Unlock();
    void Release();

    u32 GetCount() const { return m_count; }
    bool IsNull() const { return m_indexBuffer == NULL; }
    IDirect3DIndexBuffer9* GetDeviceBuffer() const { return m_indexBuffer; }

private:
    u32 m_indexSize;
    u32 m_indexFormat;
    u32 m_count;
    IDirect3DIndexBuffer9* m_indexBuffer;
};
