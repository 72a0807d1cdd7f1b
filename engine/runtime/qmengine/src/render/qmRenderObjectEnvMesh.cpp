// The environment mesh render object: texture slots by channel id, and the
// packing of one lit, indexed draw.
#include "render/qmRenderObjectEnvMesh.h"

#include <cstring>

#include "base/qmAssert.h"
#include "d3d9/D3D9Types.h"
#include "render/qmCamera.h"
#include "render/qmEnvMeshFileMaster.h"
#include "render/qmIndexBuffer.h"
#include "render/qmPostProcessUber.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderShared.h"
#include "render/qmShaders.h"
#include "render/qmTexture.h"
#include "render/qmVertexBufferBase.h"

// Environment meshes are culled against the pass camera. The light receiver is given this object,
// and every texture slot starts empty with its bit in m_textureFlags clear.
qmRenderObjectEnvMesh::qmRenderObjectEnvMesh()
    : qmRenderObject(kFlag_Cull),
      m_flagsWord(0),
      m_textureFlags(0),
      m_reportedNoDiffuse(0),
      m_vertexBuffer(nullptr),
      m_lightReceiver(this),
      m_indexBuffer(nullptr),
      m_markerName(nullptr)
{
    for (qmTexture*& texture : m_textures)
        texture = nullptr;
}

qmRenderObjectEnvMesh::~qmRenderObjectEnvMesh()
{
    // The receiver is unregistered only when it is registered, so destroying an object whose
    // receiver never registered does nothing here.
    if (m_lightReceiver.IsRegistered())
        m_lightReceiver.Unregister();
}

void qmRenderObjectEnvMesh::SetBuffers(qmVertexBufferBase* vertexBuffer, qmIndexBuffer* indexBuffer)
{
    m_vertexBuffer = vertexBuffer;
    m_indexBuffer = indexBuffer;
}

void qmRenderObjectEnvMesh::SetChannelTexture(s32 channelId, qmTexture* texture)
{
    // Channel ids map to slots through the file master. A slot of 6 or more is dropped without
    // changing any pointer or bit.
    const u32 slot = qmEnvMeshFileMaster::GetChannelSlot(channelId);
    if (slot >= kSlots)
        return;
    m_textures[slot] = texture;
    // The bit follows the pointer: a texture for slot 2 sets bit 4, and a null one clears that bit
    // and empties the slot.
    if (texture)
        m_textureFlags = static_cast<u8>(m_textureFlags | (1u << slot));
    else
        m_textureFlags = static_cast<u8>(m_textureFlags & ~(1u << slot));
}

void qmRenderObjectEnvMesh::Pack(qmRenderPass* pass, qmRenderCommandList& list)
{
    // 1. The marker.
    list.BeginMarker(m_markerName);
    list.EndMarker();

    // 2. Nothing more without a camera (or without data to draw).
    const qmCamera* camera = pass ? pass->GetCamera() : nullptr;
    // The marker is written even when nothing is drawn.
    if (!camera || !m_vertexBuffer || !m_indexBuffer)
        return;
    // A mesh without its diffuse texture is never drawn (its files were
    // checked for one, so this is reported once as a broken invariant).
    if (!(m_textureFlags & 1u)) {
        // The bit is checked rather than the pointer, and the assert fires only on the first pack
        // of such an object.
        if (!m_reportedNoDiffuse)
            QM_ASSERT_TEXT(m_textureFlags & 1u, "m_textureFlags & 1");
        m_reportedNoDiffuse = 1;
        return;
    }

    // 3. The shader variant.
    const u32 lights = m_lightReceiver.GetLightCount();
    // The light count becomes a ladder of flags: 2 lights give (dof, true, true, false, false),
    // and more than 4 lights look the same as 4.
    qmShaderProgram* shader = qmShaders::SelectEnvMeshShader((m_flagsWord & kFlag_DepthOfField) != 0, lights > 0,
                                                             lights > 1, lights > 2, lights > 3);
    if (!shader)
        return;
    list.SetShader(shader);

    // 4. Constants.
    f32 registers[kVertexConstants * 4];
    // Zeroing keeps c24 at 0 when depth of field is off, along with any light register the
    // receiver leaves untouched.
    std::memset(registers, 0, sizeof(registers));
    qmMatrix44 worldView;
    qmMatrix44::Multiply(camera->GetView(), worldView, m_worldMatrix);
    qmMatrix44 transposed;
    qmMatrix44::Transpose(worldView, transposed);
    std::memcpy(registers, worldView.m, sizeof(worldView.m));
    std::memcpy(registers + 16, camera->GetProjection().m, sizeof(worldView.m));
    std::memcpy(registers + 32, transposed.m, sizeof(transposed.m));
    m_lightReceiver.WriteVertexConstants(true, registers + 48, nullptr);
    if (m_flagsWord & kFlag_DepthOfField) {
        const qmPostProcessUber* post = qmPostProcessUber::GetInstance();
        const f32 nearDist = post->GetDepthOfFieldNear();
        const f32 focus = post->GetDepthOfFieldFocus();
        const f32 farDist = post->GetDepthOfFieldFar();
        f32* dof = registers + 4 * kDepthOfFieldRegister;
        // These are squared distances relative to the focus: near 2, focus 5 and far 10 give -21,
        // 75 and 25, with the fourth float left at 0.
        dof[0] = nearDist * nearDist - focus * focus;
        dof[1] = farDist * farDist - focus * focus;
        dof[2] = focus * focus;
    }
    list.SetVertexShaderConstantF(0, registers, kVertexConstants);
    m_lightReceiver.WritePixelConstants(list, 0);

    // 5. Buffers.
    list.UnsetShader(shader);
    list.SetStreamSource(m_vertexBuffer);
    list.SetIndexSource(m_indexBuffer);
    list.SetCullMode(D3DCULL_CW);

    // 6. Samplers 0 to 2 from slots 0 to 2.
    u32 bound = 0;
    for (u32 sampler = 0; sampler < kDrawnSlots; ++sampler) {
        // A slot counts only if its bit is set, so a pointer without its bit is never bound.
        qmTexture* texture = (m_textureFlags & (1u << sampler)) ? m_textures[sampler] : nullptr;
        if (texture) {
            list.SetTexture(sampler, texture);
            ++bound;
        } else if (sampler == 1 && qmRenderShared::GetBlackTexture()) {
            list.SetTexture(sampler, qmRenderShared::GetBlackTexture());
        }
        list.SetTextureAddress(bound, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
    }

    // 7. The draw.
    list.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, m_vertexBuffer->GetCount(), 0, m_indexBuffer->GetCount() / 3);
    // Cull mode goes back to none once the draw is written.
    list.SetCullMode(D3DCULL_NONE);
}
