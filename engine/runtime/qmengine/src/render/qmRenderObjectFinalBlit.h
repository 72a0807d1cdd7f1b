// The last step of every frame: copies the composited picture from a render
// target onto the back buffer (a post process of the "Post Processing"
// pass). It samples only the part of the target the dynamic resolution drew
// into, and keeps the picture's aspect ratio on a window of another shape
// with black bars (or stretches it over the window when asked).
#pragma once

#include "render/qmRenderObject.h"

class qmRenderObjectFinalBlit : public qmRenderObject {
public:
    static constexpr s32 kBlitProgram = 4320;

    explicit qmRenderObjectFinalBlit(s32 renderTargetId);
    void Pack(qmRenderPass* pass, qmRenderCommandList& list) override;

    // The viewport that shows a picture of pictureWidth x pictureHeight
    // pixels on a back buffer of backWidth x backHeight at its own aspect
    // ratio, centred. False (viewport untouched) when the aspects match or
    // a size is not positive.
    static bool ComputeLetterbox(f32 pictureWidth, f32 pictureHeight, f32 backWidth, f32 backHeight, u16 viewport[4]);

    // The engine's blit (render target 2).
    static qmRenderObjectFinalBlit& GetEngineBlit();

    s32 m_renderTargetId;
    u8 m_stretchToWindow;
};
