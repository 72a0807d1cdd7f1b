// Environment mesh objects and the shared holders of their GPU objects.
#include "render/qmEnvMesh.h"

#include "base/qmAssert.h"
#include "memory/qmMemory.h"
#include "render/qmEnvMeshFileMaster.h"
#include "render/qmIndexBuffer.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderReleaseCommands.h"
#include "render/qmTexture.h"
#include "render/qmVertexBufferBase.h"

namespace {

// Overloads picked by the held type, so the holder template can hand any of its three kinds to the
// deferred release commands.
void ReleaseEnvMeshHeld(qmVertexBufferBase* buffer)
{
    qmRenderReleaseCommands::ReleaseVertexBuffer(buffer, false);
}

void ReleaseEnvMeshHeld(qmIndexBuffer* buffer)
{
    qmRenderReleaseCommands::ReleaseIndexBuffer(buffer, false);
}

// A texture entry gives up its texture, if it has one, and is then deleted.
void ReleaseEnvMeshHeld(qmEnvMeshTextureEntry* entry)
{
    if (entry->m_texture)
        qmRenderReleaseCommands::ReleaseTexture(entry->m_texture, false);
    QM_DELETE(entry);
}

}  // namespace

template <typename T>
qmEnvMeshHolder<T>* qmEnvMeshHolder<T>::Create(T* object)
{
    // A null object yields no holder. If allocating the holder fails, the object is released at
    // once so it is not left without an owner.
    if (!object)
        return nullptr;
    qmEnvMeshHolder* holder = QM_NEW(s_miscHeap) qmEnvMeshHolder();
    if (!holder) {
        ReleaseEnvMeshHeld(object);
        return nullptr;
    }
    holder->m_object = object;
    // The count starts at 1 for the caller that created the holder.
    holder->m_count = 1;
    return holder;
}

template <typename T>
void qmEnvMeshHolder<T>::AddRef(qmEnvMeshHolder* holder)
{
    if (holder)
        ++holder->m_count;
}

template <typename T>
void qmEnvMeshHolder<T>::Release(qmEnvMeshHolder* holder)
{
    if (!holder)
        return;
    // The last reference releases the held object and deletes the holder; any earlier Release only
    // lowers the count.
    QM_ASSERT(holder->m_count > 0);
    if (holder->m_count > 1) {
        --holder->m_count;
        return;
    }
    holder->m_count = 0;
    ReleaseEnvMeshHeld(holder->m_object);
    QM_DELETE(holder);
}

// The templates are defined in this file, so only these three holder types can be used elsewhere.
template struct qmEnvMeshHolder<qmVertexBufferBase>;
template struct qmEnvMeshHolder<qmIndexBuffer>;
template struct qmEnvMeshHolder<qmEnvMeshTextureEntry>;

// ---------------------------------------------------------------- objects

qmEnvMesh::qmEnvMesh(const qmEnvMeshFileRecord& record, qmRenderPass* pass)
    : m_vertexBuffer(record.m_vertexBuffer),
      m_indexBuffer(record.m_indexBuffer),
      m_textures(nullptr),
      m_textureCount(0),
      m_pass(nullptr)
{
    // The mesh takes its own references; the record keeps the ones it already holds.
    qmEnvMeshVertexBufferHolder::AddRef(m_vertexBuffer);
    qmEnvMeshIndexBufferHolder::AddRef(m_indexBuffer);
    // The array is made only for a non-zero count. If the allocation fails, m_textureCount stays 0
    // and the mesh has no textures.
    if (record.m_textureCount)
        m_textures = QM_NEW_ARRAY(s_miscHeap, qmEnvMeshTextureHolder*, record.m_textureCount);
    if (m_textures) {
        m_textureCount = record.m_textureCount;
        for (u32 i = 0; i < m_textureCount; ++i) {
            m_textures[i] = record.m_textures[i];
            qmEnvMeshTextureHolder::AddRef(m_textures[i]);
            // A null holder or one with no entry adds a reference but sets no channel.
            if (m_textures[i] && m_textures[i]->m_object)
                m_renderObject.SetChannelTexture(m_textures[i]->m_object->m_channelId,
                                                 m_textures[i]->m_object->m_texture);
        }
    }
    m_renderObject.SetBuffers(m_vertexBuffer ? m_vertexBuffer->m_object : nullptr,
                              m_indexBuffer ? m_indexBuffer->m_object : nullptr);
    qmBox box;
    // Example: min (0,0,0) and max (4,2,6) give centre (2,1,3) and half extents (2,1,3).
    box.m_centre = qmVec((record.m_boxMin[0] + record.m_boxMax[0]) * 0.5f,
                         (record.m_boxMin[1] + record.m_boxMax[1]) * 0.5f,
                         (record.m_boxMin[2] + record.m_boxMax[2]) * 0.5f);
    box.m_halfExtents = qmVec((record.m_boxMax[0] - record.m_boxMin[0]) * 0.5f,
                              (record.m_boxMax[1] - record.m_boxMin[1]) * 0.5f,
                              (record.m_boxMax[2] - record.m_boxMin[2]) * 0.5f);
    m_renderObject.SetLocalBounds(box);
    // m_pass is set only after the object joins, so the destructor removes only what was added.
    if (pass) {
        pass->AddRenderObject(&m_renderObject);
        m_pass = pass;
    }
}

qmEnvMesh::~qmEnvMesh()
{
    for (u32 i = 0; i < m_textureCount; ++i)
        qmEnvMeshTextureHolder::Release(m_textures[i]);
    QM_DELETE_ARRAY(m_textures);
    m_textures = nullptr;
    m_textureCount = 0;
    if (m_pass && m_renderObject.m_listNode.m_list)
        m_pass->RemoveRenderObject(&m_renderObject);
    // The render object lets go of the buffers before the last reference could hand them to
    // release.
    m_renderObject.SetBuffers(nullptr, nullptr);
    qmEnvMeshVertexBufferHolder::Release(m_vertexBuffer);
    qmEnvMeshIndexBufferHolder::Release(m_indexBuffer);
}
