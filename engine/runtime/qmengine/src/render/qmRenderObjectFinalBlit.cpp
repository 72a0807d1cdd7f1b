/*
 * Copies a render target onto the back buffer with one full-screen triangle. Pack reads the render
 * and back-buffer sizes from the device and folds the dynamic resolution scales into two vertex
 * constants. It then either stretches the picture over the window's client area, or uses
 * ComputeLetterbox to clear the back buffer to black and narrow the viewport to a centred
 * rectangle of the picture's aspect. The target is sampled with clamped addressing, which is set
 * back to wrap after the draw.
 */
#include "render/qmRenderObjectFinalBlit.h"

#include "base/qmAssert.h"
#include "d3d9/D3D9Types.h"
#include "render/private/qmViewportRounding.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderDevice.h"
#include "render/qmRenderPasses.h"
#include "render/qmRenderShared.h"
#include "render/qmRenderTargets.h"
#include "render/qmShaders.h"
#include "win32/Window.h"

// Flags 0: the blit is never culled.
qmRenderObjectFinalBlit::qmRenderObjectFinalBlit(s32 renderTargetId)
    : qmRenderObject(0), m_renderTargetId(renderTargetId), m_stretchToWindow(0)
{
}

qmRenderObjectFinalBlit& qmRenderObjectFinalBlit::GetEngineBlit()
{
    // Built on the first call, reading render target 2.
    static qmRenderObjectFinalBlit s_engineBlit(2);
    return s_engineBlit;
}

bool qmRenderObjectFinalBlit::ComputeLetterbox(f32 pictureWidth, f32 pictureHeight, f32 backWidth, f32 backHeight,
                                               u16 viewport[4])
{
    if (!(pictureWidth > 0.0f && pictureHeight > 0.0f && backWidth > 0.0f && backHeight > 0.0f))
        return false;
    const f32 pictureAspect = pictureHeight / pictureWidth, backAspect = backHeight / backWidth;
    // Only exactly equal aspects skip the bars; aspects that differ even slightly still produce a
    // viewport.
    if (pictureAspect == backAspect)
        return false;
    // A 1280 x 720 picture on a 1280 x 1024 buffer gives height 720, gap 304 and viewport (0, 152,
    // 1280, 720). On 2560 x 1080 the else branch gives width 1920, gap 640 and viewport (320, 0,
    // 1920, 1080).
    if (backAspect > pictureAspect) {
        // Relatively taller back buffer: full width, bars above and below.
        const f32 height = backWidth / pictureWidth * pictureHeight, gap = backHeight - height;
        viewport[0] = 0;
        viewport[1] = qmRoundToU16(gap / 2.0f);
        viewport[2] = qmRoundToU16(backWidth);
        viewport[3] = qmRoundToU16(backHeight - gap);
    } else {
        const f32 width = backHeight / pictureHeight * pictureWidth, gap = backWidth - width;
        viewport[0] = qmRoundToU16(gap / 2.0f);
        viewport[1] = 0;
        viewport[2] = qmRoundToU16(backWidth - gap);
        viewport[3] = qmRoundToU16(backHeight);
    }
    return true;
}

void qmRenderObjectFinalBlit::Pack(qmRenderPass*, qmRenderCommandList& list)
{
    if (!qmShaders::IsInitialized())
        return;
    qmRenderDevice* device = qmRenderDevice::PeekSingleton();
    if (!device)
        return;
    const f32 rw = static_cast<f32>(device->GetRenderWidth()), rh = static_cast<f32>(device->GetRenderHeight());
    const f32 bw = static_cast<f32>(device->GetBackBufferWidth()), bh = static_cast<f32>(device->GetBackBufferHeight());
    if (!(rw > 0.0f && rh > 0.0f && bw > 0.0f && bh > 0.0f) || !qmRenderShared::GetFullScreenTriangle())
        return;
    const qmShaderProgram* program = qmShaders::GetProgram(kBlitProgram);
    list.SetShader(program);

    f32 sx = 1.0f, sy = 1.0f;
    qmRenderPasses::GetDynamicResolutionScales(sx, sy);
    // The sample range is pulled in by the undrawn part over the render size. With rw 1920 and sx
    // 0.5, du is 0.5 / 1920, so c1.x is 0.5 minus about 0.00026.
    const f32 du = sx != 1.0f ? (1.0f - sx) / rw : 0.0f;
    const f32 dv = sy != 1.0f ? (1.0f - sy) / rh : 0.0f;
    f32 kx = 1.0f, ky = 1.0f;
    if (m_stretchToWindow) {
        RECT client = {0, 0, 0, 0};
        const BOOL success = GetClientRect(qmRenderDevice::GetWindow(), &client);
        QM_ASSERT(success == TRUE);
        if (success == TRUE) {
            // If GetClientRect fails, both scales stay 1.
            kx = static_cast<f32>(client.right - client.left) / bw;
            ky = static_cast<f32>(client.bottom - client.top) / bh;
        }
    } else {
        u16 viewport[4];
        // The letterbox compares the size actually drawn, rw times sx, with the back buffer.
        if (ComputeLetterbox(rw * sx, rh * sy, bw, bh, viewport)) {
            list.SetViewport(0, 0, qmRoundToU16(bw), qmRoundToU16(bh), 0.0f, 1.0f);
            // The whole back buffer is cleared first, so the bars are black; the narrowed viewport
            // then takes the picture.
            list.ClearColor(0xFF000000u);
            list.SetViewport(viewport[0], viewport[1], viewport[2], viewport[3], 0.0f, 1.0f);
        }
    }
    // c0 holds the half-texel offsets and the window scales; c1 holds the sample range.
    const f32 constants[8] = {0.5f / rw, 0.5f / rh, kx, ky, sx - du, sy - dv, 0.0f, 0.0f};
    list.SetVertexShaderConstantF(0, constants, 2);
    list.SetTextureAddress(0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
    list.SetTextureRT(0, m_renderTargetId);
    list.UnsetShader(program);
    list.SetStreamSource(qmRenderShared::GetFullScreenTriangle());
    list.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
    list.SetTextureAddress(0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
}
