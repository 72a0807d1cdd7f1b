/*
 * Builds a six-vertex quad and a six-index buffer once, at construction. Pack then sets the
 * groove's transform, parallax and tile layout constants and picks one of four programs. It issues
 * one instanced draw per page with a nonzero count, walking the shared instance buffer in page
 * order from m_firstInstance. The owner fills the instance buffer, counts, page textures and
 * layout before drawing. Pack draws nothing while disabled, without an instance buffer or camera,
 * or with no instances.
 */
#include "render/qmRenderObjectGroove.h"

#include <cstring>

#include "d3d9/D3D9Types.h"
#include "memory/qmMemory.h"
#include "render/qmCamera.h"
#include "render/qmIndexBuffer.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderPasses.h"
#include "render/qmShaders.h"
#include "render/qmVertexBuffer.h"

qmRenderObjectGroove::qmRenderObjectGroove()
    : qmRenderObject(0),
      m_instanceBuffer(nullptr),
      m_firstInstance(0),
      m_refractionAmount(0.0f),
      m_colour(0),
      m_enabled(1),
      m_parallaxScaleX(1.0f),
      m_parallaxScaleY(1.0f),
      m_indexBuffer(nullptr),
      m_quadBuffer(nullptr)
{
    for (u32 i = 0; i < kMaxPages; ++i) {
        m_instanceCounts[i] = 0;
        m_pages[i] = nullptr;
    }
    std::memset(m_tileLayout, 0, sizeof(m_tileLayout));

    // The indices are 0..5, so the indexed draw walks the six quad vertices in order. If a lock
    // fails, that buffer is left unfilled.
    m_indexBuffer = QM_NEW(g_engineHeap) qmIndexBuffer(false, 6, 0);
    if (u16* indices = static_cast<u16*>(m_indexBuffer->Lock(0))) {
        for (u16 i = 0; i < 6; ++i)
            indices[i] = i;
        m_indexBuffer->Unlock();
    }
    qmVertexBuffer<qmVertexPos>* quad =
        QM_NEW(g_engineHeap) qmVertexBuffer<qmVertexPos>(6, "qmRenderObjectGroove quad vert buffer");
    if (qmVertexPos* v = quad->LockVertices(0)) {
        // Two triangles, (-1,1),(1,1),(-1,-1) and (-1,-1),(1,1),(1,-1), share the diagonal from
        // (1,1) to (-1,-1) and cover the square from -1 to 1 at z 0.
        const qmVertexPos corners[6] = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {-1, -1, 0}, {1, 1, 0}, {1, -1, 0}};
        std::memcpy(v, corners, sizeof(corners));
        quad->Unlock();
    }
    m_quadBuffer = quad;
}

qmRenderObjectGroove::~qmRenderObjectGroove()
{
    // Runs on the release-list thread, after the GPU finished with the quad.
    if (m_indexBuffer)
        QM_DELETE(m_indexBuffer);
    if (m_quadBuffer)
        QM_DELETE(m_quadBuffer);
}

// Counts every page, including pages whose texture is null; Pack skips the whole object when this
// is 0.
u32 qmRenderObjectGroove::GetInstanceTotal() const
{
    u32 total = 0;
    for (u32 i = 0; i < kMaxPages; ++i)
        total += m_instanceCounts[i];
    return total;
}

// Example: refraction 0.3 in an opaque pass gives 2 x 1 + 1 = 3; no refraction in a pass without
// the flag gives 0. A null pass counts as not opaque.
u32 qmRenderObjectGroove::GetProgramIndex(const qmRenderPass* pass) const
{
    const u32 opaque = pass && pass->TestPassFlags(qmRenderPass::kPassFlag_Opaque) ? 1u : 0u;
    return 2u * (m_refractionAmount > 0.0f ? 1u : 0u) + opaque;
}

void qmRenderObjectGroove::Pack(qmRenderPass* pass, qmRenderCommandList& list)
{
    if (!m_enabled || !m_instanceBuffer || !m_indexBuffer || !m_quadBuffer || GetInstanceTotal() == 0)
        return;
    const qmCamera* camera = pass ? pass->GetCamera() : nullptr;
    if (!camera)
        return;

    qmMatrix44 worldViewProjection;
    qmMatrix44::Multiply(camera->GetViewProjection(), worldViewProjection, m_worldMatrix);
    const f32 parallax[4] = {m_parallaxScaleX, m_parallaxScaleY, 0.0f, 0.0f};
    list.SetVertexShaderConstantF(0, worldViewProjection.m, 4);
    list.SetVertexShaderConstantF(4, parallax, 1);
    list.SetVertexShaderConstantF(5, m_tileLayout, 2);
    list.SetPixelShaderColor(0, m_colour);

    qmShaderProgram* program = qmShaders::GetProgram(static_cast<s32>(GetProgramIndex(pass)));
    list.SetShader(program);
    const bool refraction = m_refractionAmount > 0.0f;
    // Refraction samples render target 0 of the light pre-pass on stage 1, or -1 when that pass is
    // absent. Stage 1 is cleared at the end of Pack.
    if (refraction) {
        qmRenderPass* prePass = qmRenderPasses::GetPass(qmRenderPasses::kPass_LightPrePass);
        list.SetTextureRT(1, prePass ? prePass->GetRenderTargetId(0) : -1);
        const f32 amount[4] = {m_refractionAmount, 0.0f, 0.0f, 0.0f};
        list.SetPixelShaderConstantF(1, amount, 1);
    }
    // Culling is off, so the quads draw whichever way they face.
    list.SetCullMode(D3DCULL_NONE);
    list.SetIndexSource(m_indexBuffer);

    // Example: m_firstInstance 100 with counts {4, 0, 3} draws instances 100-103 with page 0's
    // texture, skips page 1, then draws 104-106 with page 2's. A null page texture leaves stage 0
    // as it was.
    u32 first = m_firstInstance;
    for (u32 page = 0; page < kMaxPages; ++page) {
        const u32 count = m_instanceCounts[page];
        if (count == 0)
            continue;
        if (m_pages[page])
            list.SetTexture(0, m_pages[page]);
        list.SetInstancedStreamSources(m_quadBuffer, m_instanceBuffer, count, first);
        // Each instance is two triangles from the six indices.
        list.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 6, 0, 2);
        first += count;
    }
    list.UnsetShader(program);
    // Depth write goes back to the pass's own state; pass is non-null here because a camera was
    // found.
    list.SetDepthWrite(pass->GetStateBlock().m_depthWrite);
    list.AddUnbindStreamsCommand();
    list.ClearTexture(1);
}
