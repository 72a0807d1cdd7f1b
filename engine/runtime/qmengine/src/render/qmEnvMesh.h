// qmEnvMesh: one drawn copy of an environment mesh's file record, and the
// reference-counted holders through which copies and records share the
// record's vertex buffer, index buffer and textures.
//
// A holder is (object, count) on the Miscellaneous heap. When its count
// drops to zero its GPU object goes to the deferred release lists
// (qmRenderReleaseCommands) and the holder is freed: a buffer stays alive as
// long as a record or a copy still holds it.
//
// An object takes references to the record's holders, gives its render
// object the buffers, the textures by their channel ids and the record's
// box, and puts it in the pass it is given (the Opaque pass). Destroying it
// lets the textures go, takes the render object out of its pass and lets the
// buffers go.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "render/qmRenderObjectEnvMesh.h"

class qmIndexBuffer;
class qmRenderPass;
class qmTexture;
class qmVertexBufferBase;
struct qmEnvMeshFileRecord;

// A texture of a texture list and its channel id.
struct qmEnvMeshTextureEntry {
    s32 m_channelId;
    qmTexture* m_texture;
};

template <typename T>
struct qmEnvMeshHolder {
    T* m_object;
    u32 m_count;

    // A holder with one reference (null when the heap is out of room: the
    // object is released at once).
    static qmEnvMeshHolder* Create(T* object);
    static void AddRef(qmEnvMeshHolder* holder);
    // The last reference releases the object and frees the holder.
    static void Release(qmEnvMeshHolder* holder);
};

typedef qmEnvMeshHolder<qmVertexBufferBase> qmEnvMeshVertexBufferHolder;
typedef qmEnvMeshHolder<qmIndexBuffer> qmEnvMeshIndexBufferHolder;
typedef qmEnvMeshHolder<qmEnvMeshTextureEntry> qmEnvMeshTextureHolder;

class qmEnvMesh {
public:
    // Null pass: the render object joins no pass.
    qmEnvMesh(const qmEnvMeshFileRecord& record, qmRenderPass* pass);
    ~qmEnvMesh();
    qmEnvMesh(const qmEnvMesh&) = delete;
    qmEnvMesh& operator=(const qmEnvMesh&) = delete;

    qmRenderObjectEnvMesh& GetRenderObject() { return m_renderObject; }
    qmEnvMeshVertexBufferHolder* GetVertexBufferHolder() const { return m_vertexBuffer; }
    qmEnvMeshIndexBufferHolder* GetIndexBufferHolder() const { return m_indexBuffer; }
    u32 GetTextureCount() const { return m_textureCount; }

private:
    qmEnvMeshVertexBufferHolder* m_vertexBuffer;
    qmEnvMeshIndexBufferHolder* m_indexBuffer;
    qmEnvMeshTextureHolder** m_textures;
    u32 m_textureCount;
    qmRenderPass* m_pass;
    qmRenderObjectEnvMesh m_renderObject;
};

// The objects CreateInstances makes for one name, one a file record.
struct qmEnvMeshInstanceSet {
    qmEnvMesh** m_objects;  // m_count entries
    u32 m_count;
};
