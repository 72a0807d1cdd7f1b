// A device vertex buffer with the vertex id of its layout and its stride.
//
// Static buffers are filled by locking the device buffer. Dynamic buffers
// (usage 512) are double-buffered in system memory: the game thread writes
// the current copy (Lock) and the transfer list commits it once a frame,
// which toggles the current copy and appends an upload (command 44) to the
// game render list. The render thread then copies the committed copy into
// the device buffer. The game thread never writes the copy an upload of the
// frame before may still read, and only the render thread touches the device
// buffer of a dynamic buffer.
//
// Release (and so destruction) belongs to the render thread or the
// release-list thread: the game thread hands buffers to
// qmRenderReleaseCommands::ReleaseVertexBuffer.
#pragma once

#include "base/qmTypes.h"

class IDirect3DVertexBuffer9;

#define QM_VERTEX_INVALID 0xFFFFFFFFu

class qmVertexBufferBase {
public:
    static constexpr u32 kUsageDynamic = 512;

    qmVertexBufferBase();
    virtual ~qmVertexBufferBase();
    qmVertexBufferBase(const qmVertexBufferBase&) = delete;
    qmVertexBufferBase& operator=(const qmVertexBufferBase&) = delete;

    // Sets the name, layout, count and capacity, then creates the device
    // buffer of count x stride bytes. A size past 4 GiB is reported and
    // creates nothing (count and capacity stay 0).
    void Init(s32 vertexId, u32 count, u32 stride, u32 usage, const char* debugName);
    // Creates the device buffer; usage 512 adds the two system-memory copies
    // and registers the buffer with the transfer list. The vertex id, stride
    // and count are the caller's to set.
    void Create(u32 sizeInBytes, u32 usage, const char* debugName);
    // Vertices in use; a count above the capacity is reported and clamped.
    void SetCount(u32 count);

    // Dynamic: this frame's copy; with bit 0 of seed set, a first lock in the
    // frame starts from the previous frame's vertices. Static: the device
    // buffer's memory. Null when the buffer has no storage.
    void* Lock(u32 seed);
    void Unlock();

    // Game thread, once a frame (through the transfer list).
    void Commit();
    // Render thread (command 44): copies the copy committed for the executing
    // list into the device buffer; nothing for static buffers.
    void Upload();
    // Render or release-list thread.
    void Release();

    u32 GetVertexId() const { return static_cast<u32>(m_vertexId); }
    u32 GetStride() const { return m_stride; }
    u32 GetCount() const { return m_count; }
    u32 GetCapacity() const { return m_capacity; }
    u32 GetUsage() const { return m_usage; }
    bool IsDynamic() const { return (m_usage & kUsageDynamic) != 0; }
    const char* GetDebugName() const { return m_debugName; }
    IDirect3DVertexBuffer9* GetDeviceBuffer() const { return m_vertexBuffer; }
    // The copy the game thread writes this frame (0 or 1), and the copy the
    // render list of the given index uploads.
    u32 GetCurrentCopy() const { return m_currentCopy; }
    u32 GetCopyIndex(u32 listIndex) const { return m_copyIndex[listIndex & 1u]; }

protected:
    // The typed constructors: requires a debug name.
    void InitTyped(s32 vertexId, u32 stride, u32 count, u32 usage, const char* debugName);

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
    u32 m_copyBytes;  // size of each system-memory copy
};
