// qmAnimFrame: the drawable form of one frame resource of an ".anb" file: a
// vertex buffer of textured quads in world units (vertex id 4, 20 bytes a
// vertex), an index buffer of two triangles a quad (16-bit indices whenever
// they fit) and one or two textures made from the decoded image.
//
// The owning qmAnim builds the buffers when the frame is first acquired,
// creates the textures when the image arrives (InitFrame, game thread) and
// has them unloaded when the cache evicts the frame (Unload, release-list
// thread). Buffers stay built across evictions. The loaded byte is shared
// between those threads and the render thread's skip command, and is read
// and written under one lock for all frames.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"
#include "jobs/qmMessage.h"
#include "render/qmAnim.h"
#include "render/qmIndexBuffer.h"
#include "render/qmTexture.h"
#include "render/qmVertexBufferBase.h"
#include "render/qmVertexTypes.h"

class qmAnimFrame;

// A finished image load, posted by the decompress job to the cache's queue.
class qmAnimLoadMessage : public qmMessage {
public:
    qmAnimLoadMessage(qmAnim* anim, qmAnimFrame* frame)
        : qmMessage(qmAnim::kMessageType, qmAnim::kMessagePriority),
          m_anim(anim),
          m_frame(frame),
          m_data(nullptr),
          m_dataSize(0),
          m_ownsData(1),
          m_failed(0)
    {
    }

    qmAnim* m_anim;  // one reference, dropped once the message is handled
    qmAnimFrame* m_frame;
    void* m_data;    // the decompressed image (Miscellaneous heap)
    u32 m_dataSize;
    u8 m_ownsData;
    u8 m_failed;     // the image could not be unpacked
};

class qmAnimFrame {
public:
    static constexpr f32 kPixelScale = qmAnbFormat::kPixelScale;

    qmAnimFrame();
    // Release-list thread (with the frame array): the buffers and textures.
    ~qmAnimFrame();
    qmAnimFrame(const qmAnimFrame&) = delete;
    qmAnimFrame& operator=(const qmAnimFrame&) = delete;

    // Sets the owner and the frame resource (and the rectangle from it).
    void Setup(qmAnim* anim, const qmAnbFrameResource& resource);
    // Builds the vertex and index buffers once; dynamic: vertex buffer usage
    // 512.
    void BuildMesh(bool dynamic);
    // Game thread: creates the textures from the message's image, then frees
    // the image when the message owns it.
    void InitFrame(qmAnimLoadMessage* message);
    // Release-list thread: releases the textures if loaded.
    void Unload();
    bool IsLoaded() const;
    // The render command list's skip-if-frame-not-ready query.
    static bool IsFrameReady(qmAnimFrame* frame);

    qmAnim* GetAnim() const { return m_anim; }
    const qmAnbFrameResource& GetFrameResource() const { return m_frameResource; }
    qmAnbImage GetImage() const { return m_frameResource.GetImage(); }
    bool HasImage() const;
    f32 GetX() const { return m_x; }
    f32 GetY() const { return m_y; }
    f32 GetWidth() const { return m_width; }
    f32 GetHeight() const { return m_height; }
    s32 GetRefCount() const { return m_refCount; }
    bool IsBuilt() const { return m_built != 0; }
    const qmTexture& GetTexture() const { return m_texture; }
    const qmTexture& GetSecondTexture() const { return m_secondTexture; }
    qmTexture& GetTexture() { return m_texture; }
    qmTexture& GetSecondTexture() { return m_secondTexture; }
    qmVertexBufferBase& GetVertexBuffer() { return m_vertexBuffer; }
    qmIndexBuffer& GetIndexBuffer() { return m_indexBuffer; }

private:
    friend class qmAnim;

    // Writes the vertices of the quads (cells when subdivided).
    bool WriteVertices(qmVertexPosUV* out, u32 count, bool subdivide) const;
    void BuildIndices(u32 numQuads);
    // Game thread, under the frames' lock: an eviction handed the frame to
    // the release list for an unload.
    void RecordUnload();
    // Game thread: calls off an unload that has not run yet; true when the
    // frame still has its textures.
    bool CancelPendingUnload();

    qmAnim* m_anim;
    qmTexture m_texture;
    qmTexture m_secondTexture;
    qmIndexBuffer m_indexBuffer;
    qmVertexBufferBase m_vertexBuffer;
    qmAnbFrameResource m_frameResource;
    f32 m_x, m_y, m_width, m_height;
    s32 m_refCount;
    u8 m_loaded;
    u8 m_built;
    // Game thread: an image load is on its way.
    u8 m_loading;
    // An image load failed; the frame stays without textures until it is
    // acquired again after an eviction.
    u8 m_broken;
    // Unloads recorded on the release list and not yet run, and how many of
    // them a later acquire called off (under the frames' lock): a frame
    // acquired again before its unload ran keeps its textures.
    u32 m_pendingUnloads;
    u32 m_cancelledUnloads;
    qmListNode<qmAnimFrame> m_freeableNode;
};
