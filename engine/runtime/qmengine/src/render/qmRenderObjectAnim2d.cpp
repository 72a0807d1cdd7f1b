/*
 * Turns an animation frame into one indexed draw. Pack wraps PackFrame in a skip block keyed on
 * the frame, so its commands run only once the frame's textures exist. PackFrame binds the buffers
 * and textures and lays the object's draw flags over the pass's state block. It then picks a
 * program through SelectShader and GetShaderFeatures, writes the constants and draws. Last, it
 * writes back the pass's colour write, blending, blend function and depth test. The shading-view
 * switch is a class-wide static that is read on every pack.
 */
#include "render/qmRenderObjectAnim2d.h"

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "d3d9/D3D9Types.h"
#include "render/qmAnimFrame.h"
#include "render/qmCamera.h"
#include "render/qmColor.h"
#include "render/qmIndexBuffer.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderShared.h"
#include "render/qmRenderStateBlock.h"
#include "render/qmShaders.h"
#include "render/qmTexture.h"
#include "render/qmVertexBufferBase.h"

// Shared by every Anim2d object; PackFrame reads it on each pack, so a change affects the next
// Pack of every object.
bool qmRenderObjectAnim2d::s_showShading = false;

u32 qmRenderObjectAnim2d::ShaderFeatures::GetMask() const
{
    // Feature i goes to bit i in argument order: colour override plus UV sub-rect gives 2 | 16 =
    // 18. GetShaderFeatures always leaves f0, bit 0, false.
    return (f0 ? 1u : 0u) | (colourOverride ? 2u : 0u) | (lighting2d ? 4u : 0u) | (lighting3d ? 8u : 0u) |
           (uvSubRect ? 16u : 0u) | (format4 ? 32u : 0u) | (format5 ? 64u : 0u) | (format6 ? 128u : 0u);
}

qmRenderObjectAnim2d::ShaderFeatures qmRenderObjectAnim2d::GetShaderFeatures(u32 drawFlags, u32 imageFormat,
                                                                             bool showShading)
{
    ShaderFeatures f;
    f.f0 = false;
    f.colourOverride = (drawFlags & eDrawFlag_ColorOverride) != 0;
    f.lighting2d = (drawFlags & eDrawFlag_2DLighting) != 0;
    f.lighting3d = (drawFlags & eDrawFlag_3DLighting) != 0;
    f.uvSubRect = (drawFlags & eDrawFlag_UVSubRect) != 0;
    // The shading view drops the format features only for lit objects. A kImage_DXT1_DXT5 frame
    // with 2D lighting gets format6 false while the view is on and true while it is off. An unlit
    // object keeps its format feature either way.
    const bool formats = !(showShading && (f.lighting2d || f.lighting3d));
    f.format4 = formats && imageFormat == qmAnbFormat::kImage_DXT1_DXT1;
    f.format5 = formats && imageFormat == qmAnbFormat::kImage_DXT1_DXT1_B;
    f.format6 = formats && imageFormat == qmAnbFormat::kImage_DXT1_DXT5;
    return f;
}

qmShaderProgram* qmRenderObjectAnim2d::SelectShader(u32 drawFlags, u32 imageFormat, bool showShading)
{
    // Refraction returns before any feature is built, so every other flag is ignored for it.
    if (drawFlags & eDrawFlag_Refraction)
        return qmShaders::GetProgram(kRefractionProgram);
    const ShaderFeatures f = GetShaderFeatures(drawFlags, imageFormat, showShading);
    return qmShaders::SelectAnim2dShader(f.f0, f.colourOverride, f.lighting2d, f.lighting3d, f.uvSubRect, f.format4,
                                         f.format5, f.format6);
}

// Anim2d objects are culled against the pass camera. The default tint has every bit set, so its
// alpha byte is nonzero and the object draws. A quad start of -1 draws every quad, and the UV
// extents cover the full 0 to 1 range.
qmRenderObjectAnim2d::qmRenderObjectAnim2d()
    : qmRenderObject(kFlag_Cull),
      m_frame(nullptr),
      m_drawFlags(0),
      m_color(0xFFFFFFFFu),
      m_secondColor(0),
      m_dofMultiplier(0.0f),
      m_2dLightingValue(0.0f),
      m_quadStart(-1),
      m_uvExtents{0.0f, 1.0f, 0.0f, 1.0f},
      m_viewZOffset(0.0f),
      m_viewZOffsetMode(0),
      m_2dLightingLevel(1),
      m_reportedQuad(0)
{
}

qmRenderObjectAnim2d::~qmRenderObjectAnim2d() = default;

void qmRenderObjectAnim2d::Pack(qmRenderPass* pass, qmRenderCommandList& list)
{
    // Returning here writes no commands at all, not even an empty skip block.
    if (!m_frame || qmColor::GetA(m_color) == 0)
        return;
    // The frame's textures may still be on their way when the list runs.
    qmRenderCommandList::SkipCommand skip = list.BeginSkipIfFrameNotReady(m_frame);
    // A null skip handle means no block was opened, so nothing is packed and EndSkipBlock is not
    // called for it.
    if (!skip)
        return;
    PackFrame(pass, list);
    list.EndSkipBlock(skip);
}

void qmRenderObjectAnim2d::PackFrame(qmRenderPass* pass, qmRenderCommandList& list)
{
    qmVertexBufferBase& vertexBuffer = m_frame->GetVertexBuffer();
    qmIndexBuffer& indexBuffer = m_frame->GetIndexBuffer();
    const u32 vertexCount = vertexBuffer.GetCount();
    const u32 indexCount = indexBuffer.GetCount();
    // An empty buffer leaves the skip block empty; Pack still closes it.
    if (vertexCount == 0 || indexCount == 0)
        return;
    // By default every vertex is drawn as vertexCount / 2 triangles, which is two triangles per
    // four-vertex quad: 12 vertices give 6 triangles.
    u32 startIndex = 0, vertices = vertexCount, triangles = vertexCount / 2;
    if (m_quadStart >= 0) {
        // One quad of a quad-per-frame file: the file need not have as many
        // quads as the sequence has frames.
        if (static_cast<u32>(m_quadStart) + 6 > indexCount) {
            if (!m_reportedQuad)
                qmSystem::DebugPrint("qmRenderObjectAnim2d::Pack(ERROR) quad start %d is past the frame's %u indices\n",
                                     m_quadStart, indexCount);
            // The message is printed only the first time; later rejected frames return silently
            // while the flag stays set.
            m_reportedQuad = 1;
            return;
        }
        startIndex = static_cast<u32>(m_quadStart);
        vertices = 4;
        triangles = 2;
    }

    const bool refraction = (m_drawFlags & eDrawFlag_Refraction) != 0;
    // Refraction overrides both lighting flags, so no light or 2D lighting constants are written
    // for it.
    const bool lit3d = !refraction && (m_drawFlags & eDrawFlag_3DLighting);
    const bool lit2d = !refraction && (m_drawFlags & eDrawFlag_2DLighting);
    // The shading view applies only to lit objects: for them it swaps the shared white texture
    // into s0.
    const bool shadingView = s_showShading && (lit2d || lit3d);
    const u32 format = m_frame->GetImage().GetFormat();
    qmShaderProgram* shader = SelectShader(m_drawFlags, format, s_showShading);
    // A null program comes from a flag and format combination the selector has no program for;
    // nothing is drawn then.
    QM_ASSERT(shader);
    if (!shader)
        return;

    // 1. Buffers and textures.
    list.SetStreamSource(&vertexBuffer);
    qmTexture* white = qmRenderShared::GetWhiteTexture();
    // The white texture is used only when the shading view is on and the shared texture exists;
    // otherwise the frame's own colour texture is bound.
    list.SetTexture(0, shadingView && white ? white : &m_frame->GetTexture());
    // Formats 4 to 6 carry a second texture at s1, and it is cleared again after the draw.
    const bool secondTexture = format == qmAnbFormat::kImage_DXT1_DXT1 || format == qmAnbFormat::kImage_DXT1_DXT1_B ||
                               format == qmAnbFormat::kImage_DXT1_DXT5;
    if (secondTexture)
        list.SetTexture(1, &m_frame->GetSecondTexture());

    // 2. States over the pass's.
    static const qmRenderStateBlock s_defaultState;
    // Without a pass, a default-constructed state block is the baseline the flags override and the
    // one step 5 writes back.
    const qmRenderStateBlock& state = pass ? pass->GetStateBlock() : s_defaultState;
    u8 colourWrite = state.m_colorWriteAlpha;
    if (m_drawFlags & eDrawFlag_ColorWriteOn)
        colourWrite = 1;
    // Off is tested after On, so with both flags set colour write ends at 0. Blending below
    // follows the same order.
    if (m_drawFlags & eDrawFlag_ColorWriteOff)
        colourWrite = 0;
    list.SetColorWrite(colourWrite, state.m_colorWriteRed, state.m_colorWriteGreen, state.m_colorWriteBlue);
    u8 blend = state.m_blendEnable;
    if (m_drawFlags & eDrawFlag_BlendOn)
        blend = 1;
    if (m_drawFlags & eDrawFlag_BlendOff)
        blend = 0;
    list.SetBlendEnable(blend);
    // Additive uses source alpha to one for colour and one to zero for alpha. Step 5 always writes
    // the pass's blend function back, whether additive was set or not.
    if (m_drawFlags & eDrawFlag_Additive)
        list.SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLEND_ZERO);
    if (m_drawFlags & eDrawFlag_NoDepthTest)
        list.SetDepthTest(0);

    // 3. Shader and constants.
    list.SetShader(shader);
    const qmCamera* camera = &qmRenderPass::CameraOf(pass);
    qmMatrix44 worldView;
    qmMatrix44::Multiply(camera->GetView(), worldView, m_worldMatrix);
    qmMatrix44 projection = camera->GetProjection();
    // An offset of zero leaves the camera's projection unchanged. A nonzero offset uses the
    // near-plane offset when the mode byte is nonzero, and otherwise the depth bias at the
    // object's translation.
    if (m_viewZOffset != 0.0f) {
        if (m_viewZOffsetMode)
            camera->GetProjectionWithNearOffset(projection, m_viewZOffset);
        else
            camera->GetProjectionWithDepthBias(projection, m_viewZOffset, GetPosition());
    }
    list.SetVertexShaderConstantF(0, worldView.m, 4);
    list.SetVertexShaderConstantF(4, projection.m, 4);
    f32 colour[4];
    qmColor::ToVec4(m_color, colour);
    list.SetPixelShaderConstantF(0, colour, 1);
    if (!refraction) {
        qmColor::ToVec4(m_secondColor, colour);
        list.SetPixelShaderConstantF(1, colour, 1);
        if (lit3d) {
            // Room for 17 registers of 4 floats. Only the count the receiver returns is sent,
            // while the active-light mask always goes to the four boolean registers, even when the
            // count is 0.
            f32 registers[4 * 17];
            u32 mask = 0;
            const u32 count = m_lightReceiver.WriteVertexConstants(false, registers, &mask);
            if (count)
                list.SetVertexShaderConstantF(kFirstLightRegister, registers, count);
            list.SetVertexShaderConstantB(mask, 4);
        }
        if (m_drawFlags & eDrawFlag_UVSubRect) {
            const f32 rect[4] = {m_frame->GetX(), m_frame->GetY(), m_frame->GetWidth(), m_frame->GetHeight()};
            list.SetVertexShaderConstantF(kFrameRectRegister, rect, 1);
            list.SetPixelShaderConstantF(2, m_uvExtents, 1);
        }
        if (lit2d) {
            // The level byte is sent as a float, so level 1 becomes 1.0 in c3.y.
            const f32 lighting[4] = {m_2dLightingValue, static_cast<f32>(m_2dLightingLevel), 0.0f, 0.0f};
            list.SetPixelShaderConstantF(3, lighting, 1);
        }
    }
    list.UnsetShader(shader);

    // 4. The draw.
    list.SetIndexSource(&indexBuffer);
    // With a quad start this draws 4 vertices and 2 triangles from that index; otherwise it draws
    // from index 0.
    list.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, vertices, startIndex, triangles);

    // 5. The pass's states back.
    list.SetColorWrite(state.m_colorWriteAlpha, state.m_colorWriteRed, state.m_colorWriteGreen,
                       state.m_colorWriteBlue);
    // These are written back unconditionally, whether or not the flags changed them.
    list.SetBlendEnable(state.m_blendEnable);
    list.SetBlendFunc(state.m_srcBlend, state.m_destBlend, state.m_srcBlendAlpha, state.m_destBlendAlpha);
    list.SetDepthTest(state.m_depthTest);
    if (secondTexture)
        list.ClearTexture(1);
}
