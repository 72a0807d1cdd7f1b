/*
 * Packs a non-indexed vertex buffer drawn with alpha blending and a colour in pixel constant 0.
 * Afterwards it puts back the pass's blend and cull states, so later objects in the pass draw
 * under the pass's own states.
 */
#include "render/qmRenderObjectVertices.h"

#include "d3d9/D3D9Types.h"
#include "render/qmCamera.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderPass.h"
#include "render/qmShaders.h"
#include "render/qmVertexBufferBase.h"

qmRenderObjectVertices::qmRenderObjectVertices(u32 flags)
    : qmRenderObject(flags), m_lines(0), m_vertexBuffer(nullptr), m_texture(nullptr), m_shader(nullptr), m_colour(0)
{
}

void qmRenderObjectVertices::Pack(qmRenderPass* pass, qmRenderCommandList& list)
{
    if (!m_vertexBuffer)
        return;
    const qmCamera* camera = &qmRenderPass::CameraOf(pass);
    qmMatrix44 worldViewProjection;
    qmMatrix44::Multiply(camera->GetViewProjection(), worldViewProjection, m_worldMatrix);
    list.SetShader(m_shader);
    list.SetStreamSource(m_vertexBuffer);
    if (m_texture)
        list.SetTexture(0, m_texture);
    else
        list.ClearTexture(0);
    // Written every time, so m_colour's default of 0 reaches the shader when it has not been set.
    list.SetPixelShaderColor(0, m_colour);
    if (m_shader && m_shader == qmShaders::GetProgram(5))
        list.SetPixelShaderColor(1, 0xFFFFFFFFu);
    list.SetCullMode(D3DCULL_NONE);
    list.SetBlendEnable(1);
    // Colour is blended by source alpha over the target, while alpha is taken from the source
    // unchanged (ONE, ZERO).
    list.SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, D3DBLEND_ZERO);
    list.SetVertexShaderConstantF(0, worldViewProjection.m, 4);
    list.UnsetShader(m_shader);
    const u32 vertices = m_vertexBuffer->GetCount();
    // 7 vertices draw 3 lines or 2 triangles; leftover vertices are not drawn.
    if (m_lines)
        list.DrawPrimitive(D3DPT_LINELIST, 0, vertices / 2);
    else
        list.DrawPrimitive(D3DPT_TRIANGLELIST, 0, vertices / 3);
    // With no pass there is nothing to restore, and the blend and cull states set above stay for
    // whatever packs next.
    if (pass) {
        const qmRenderStateBlock& block = pass->GetStateBlock();
        list.SetBlendEnable(block.m_blendEnable);
        list.SetBlendFunc(block.m_srcBlend, block.m_destBlend, block.m_srcBlendAlpha, block.m_destBlendAlpha);
        list.SetCullMode(block.m_cullMode);
    }
}
