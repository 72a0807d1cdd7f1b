/*
 * Packs an indexed mesh: shader, index and vertex buffers, the texture or its absence, pixel
 * constants for two particular programs, culling off, and the world-view-projection in vertex
 * constants 0..3, followed by one indexed draw. Blend and depth states are left as the pass set
 * them.
 */
#include "render/qmRenderObjectSimpleMesh.h"

#include "d3d9/D3D9Types.h"
#include "render/qmCamera.h"
#include "render/qmIndexBuffer.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderPass.h"
#include "render/qmShaders.h"
#include "render/qmVertexBufferBase.h"

qmRenderObjectSimpleMesh::qmRenderObjectSimpleMesh(u32 flags)
    : qmRenderObject(flags),
      m_indexBuffer(nullptr),
      m_vertexBuffer(nullptr),
      m_texture(nullptr),
      m_shader(nullptr),
      m_lines(0),
      m_preTransformed(0)
{
}

void qmRenderObjectSimpleMesh::Pack(qmRenderPass* pass, qmRenderCommandList& list)
{
    // Both buffers are needed; with either one null the object packs nothing.
    if (!m_indexBuffer || !m_vertexBuffer)
        return;
    qmMatrix44 worldViewProjection;
    if (!m_preTransformed) {
        const qmCamera* camera = &qmRenderPass::CameraOf(pass);
        // The view-projection times the world matrix, written into the middle argument.
        qmMatrix44::Multiply(camera->GetViewProjection(), worldViewProjection, m_worldMatrix);
    }
    list.SetShader(m_shader);
    list.SetIndexSource(m_indexBuffer);
    list.SetStreamSource(m_vertexBuffer);
    if (m_texture)
        list.SetTexture(0, m_texture);
    else
        list.ClearTexture(0);
    if (m_shader && m_shader == qmShaders::GetProgram(5)) {
        list.SetPixelShaderColor(0, 0xFF000000u);
        list.SetPixelShaderColor(1, 0xFFFFFFFFu);
    } else if (m_shader && m_shader == qmShaders::GetProgram(8)) {
        list.SetPixelShaderColor(0, 0xFFFFFFFFu);
    }
    list.SetCullMode(D3DCULL_NONE);
    list.SetVertexShaderConstantF(0, worldViewProjection.m, 4);
    list.UnsetShader(m_shader);
    const u32 indices = m_indexBuffer->GetCount();
    // Only whole primitives are drawn: 10 indices give 3 triangles or 5 lines, and any remainder
    // is ignored.
    if (m_lines)
        list.DrawIndexedPrimitive(D3DPT_LINELIST, m_vertexBuffer->GetCount(), 0, indices / 2);
    else
        list.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, m_vertexBuffer->GetCount(), 0, indices / 3);
}
