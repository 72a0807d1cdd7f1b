// qmRenderObjectScreenshot: a render object that, once requested, copies a
// render target to system memory on the render thread and writes it as a
// 32-bit BMP, "screenshot.bmp" in the working (data) directory, then runs the
// caller's callback. The post-processing keeps two of them (render target 2
// after the Translucent pass and at the end of the frame); the console's
// capture commands arm them.
//
// Request runs on the game thread; Pack appends a render callback that runs
// Capture during command-list execution on the render thread. A capture
// whose system-memory surface cannot be made leaves the request set, so it
// is tried again at the next frame.
#pragma once

#include <atomic>

#include "base/qmTypes.h"
#include "render/qmRenderObject.h"

class IDirect3DSurface9;

class qmRenderObjectScreenshot : public qmRenderObject {
public:
    typedef void (*Callback)();

    // Size of the header written before the pixels (file header and a
    // version 4 info header).
    static constexpr u32 kHeaderSize = 122;

    explicit qmRenderObjectScreenshot(s32 renderTargetId);

    // Arms the object (replacing any earlier callback); null is allowed. A
    // second request before the capture only changes the callback.
    void Request(void (*callback)());
    bool IsRequested() const { return m_requested.load() != 0; }

    // When requested, appends the render callback that runs Capture.
    void Pack(qmRenderPass* pass, qmRenderCommandList& list) override;

    // Render thread: reads the target back and writes the file (see the
    // top of this file). Nothing when not requested.
    void Capture();

    // Fills the 122 header bytes for a width x height 32-bit picture.
    static void BuildHeader(u32 width, u32 height, u8 header[kHeaderSize]);

    s32 GetRenderTargetId() const { return m_renderTargetId; }
    const char* GetFileName() const { return m_fileName; }

private:
    static void CaptureCallback(void* object);
    // Writes the header and the surface's rows, last first; false (after a
    // report, the earlier file kept) when the file could not be completed.
    bool WritePicture(IDirect3DSurface9* surface, u32 width, u32 height) const;

    // Set on the game thread, taken on the render thread.
    std::atomic<Callback> m_callback;
    std::atomic<u32> m_requested;
    s32 m_renderTargetId;
    char m_fileName[15];
    // A surface failure was reported and has not yet been followed by a
    // capture (one report for a run of retries).
    u8 m_reportedFailure;
};
