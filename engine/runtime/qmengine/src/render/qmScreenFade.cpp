/*
 * Each update advances a full-screen colour overlay, and its member render object draws it as one
 * quad with the fill program when the pass packs its list. Update copies the active flag into the
 * object's visibility, advances time and rewrites only the alpha byte of the stored colour.
 */
#include "render/qmScreenFade.h"

#include "d3d9/D3D9Types.h"
#include "render/qmColor.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderDevice.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderShared.h"
#include "render/qmShaders.h"

void qmScreenFadeRenderObject::Pack(qmRenderPass*, qmRenderCommandList& list)
{
    if (!m_visible)
        return;
    if (!qmShaders::IsInitialized() || !qmRenderShared::GetQuad())
        return;
    qmRenderDevice* device = qmRenderDevice::PeekSingleton();
    if (!device)
        return;
    const f32 width = static_cast<f32>(device->GetRenderWidth()), height = static_cast<f32>(device->GetRenderHeight());
    if (!(width > 0.0f && height > 0.0f))
        return;
    list.SetShader(qmShaders::GetProgram(kFillProgram));
    list.SetStreamSource(qmRenderShared::GetQuad());
    // Half-pixel offset of the screen quad.
    const f32 offset[4] = {0.5f / width, 0.5f / height, 0.0f, 0.0f};
    // The offset is half a pixel as a fraction of the screen, for example 0.5 / 1280 = 0.000390625
    // horizontally.
    list.SetVertexShaderConstantF(0, offset, 1);
    f32 colour[4];
    qmColor::ToVec4(m_colour, colour);
    list.SetPixelShaderConstantF(0, colour, 1);
    list.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
}

qmScreenFade::qmScreenFade(qmRenderPass* pass, u32 colour, f32 duration, s32 mode, qmComponentContainer* owner)
    : qmComponent(owner),
      m_finished(0),
      m_active(0),
      m_renderPass(pass),
      m_mode(mode),
      m_time(0.0f),
      m_duration(duration),
      m_started(0)
{
    m_renderObject.m_colour = colour;
    if (m_renderPass)
        m_renderPass->AddRenderObject(&m_renderObject);
}

qmScreenFade::~qmScreenFade()
{
    if (m_renderPass && m_renderPass->IsMember(&m_renderObject))
        m_renderPass->RemoveRenderObject(&m_renderObject);
}

void qmScreenFade::Update(f32 seconds)
{
    // Visibility follows the active flag before the early return, so deactivating hides the fade
    // at its next update.
    m_renderObject.m_visible = m_active;
    if (!m_active)
        return;

    m_time += seconds;
    const bool timed = m_duration >= 0.0f;
    if (timed) {
        // The fade is finished once time reaches the duration. Time is then clamped, so the ratio
        // below never exceeds 1.
        m_finished = m_time >= m_duration ? 1 : 0;
        if (m_time > m_duration)
            m_time = m_duration;
    } else {
        m_finished = 1;
    }

    u32 colour = m_renderObject.m_colour;
    if (m_mode == kMode_Solid) {
        colour = qmColor::WithAlpha(colour, 255);
    } else if (timed) {
        // A zero duration is finished at once: the fade's end alpha.
        const f32 ratio = m_duration > 0.0f ? m_time / m_duration : 1.0f;
        // With a duration of 2 s and a time of 0.5 s, the ratio is 0.25 and a = 63 after
        // truncation. A fade-out then shows alpha 63, and a fade-in shows 192.
        u32 a = static_cast<u32>(ratio * 255.0f);
        if (a > 255)
            a = 255;
        // A fade-in's first active update, before m_started is set, stays fully opaque unless it
        // has already finished.
        if (m_mode == kMode_FadeOut)
            colour = qmColor::WithAlpha(colour, static_cast<u8>(a));
        else if (!m_started && !m_finished)
            colour = qmColor::WithAlpha(colour, 255);
        else
            colour = qmColor::WithAlpha(colour, static_cast<u8>(255 - a));
    }
    m_renderObject.m_colour = colour;
    m_started = 1;
}
