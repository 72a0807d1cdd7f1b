// A device vertex buffer with the vertex id of its layout and its stride.
//
// Static buffers are filled by locking the device buffer. Dynamic buffers
// (usage 512) are double-buffered in system memory and uploaded once a frame
// by the render thread (command 44).
#pragma once

#include "core/qmTypes.h"

class IDirect3DVertexBuffer9;

#define QM_VERTEX_INVALID 0xFFFFFFFFu

class qmVertexBufferBase {
public:
    static const u32 kUsageDynamic = 512;

    qmVertexBufferBase();
    virtual ~qmVertexBufferBase();

    // Sets the layout and count, then creates the device buffer.
    void Init(s32 vertexId, u32 count, u32 stride, u32 usage, const char* debugName);
    void Create(u32 sizeInBytes, u32 usage, const char* debugName);
    // Static buffers: the whole device buffer's memory (null on failure).
    void* Lock(u32 seed);
    void Unlock();
    // Render thread (command 44): copies the system-memory copy of the
    // executing list into the device buffer; nothing for static buffers.
    void Upload();
    void Release();

    u32 GetVertexId() const { return static_cast<u32>(m_vertexId); }
    u32 GetStride() const { return m_stride; }
    u32 GetCount() const { return m_count; }
    u32 GetCapacity() const { return m_capacity; }
    const char* GetDebugName() const { return m_debugName; }
    IDirect3DVertexBuffer9* GetDeviceBuffer() const { return m_vertexBuffer; }

protected:
    const char* m_debugName;
    u32 m_committedCount[2];
    u8 m_copyIndex[2];
    u8 m_currentCopy;
    u8 m_writtenThisFrame;
    s32 m_vertexId;
    u32 m_stride;
    u32 m_count;
    u32 m_capacity;
    u32 m_usage;
    IDirect3DVertexBuffer9* m_vertexBuffer;
    void* m_copies[2];
};
