/*
 * Saves a render target, or the back buffer, as a 32-bit bottom-up BMP when asked to. Request, on
 * the game thread, stores the callback and raises the flag. While the flag is up, each Pack
 * appends CaptureCallback with this object's address, so the object must still exist when the
 * command list runs. Capture, on the render thread, copies the source into a system-memory
 * surface, and WritePicture writes it under a temporary name and renames it. The flag is then
 * cleared and the callback runs; a missing device or copy surface leaves the flag up, so the next
 * frame tries again.
 */
#include "render/qmRenderObjectScreenshot.h"

#include <cstdio>
#include <cstring>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "d3d9/D3D9.h"
#include "render/private/qmRenderThreadCheck.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderDevice.h"
#include "render/qmRenderTargets.h"

namespace {

// Little-endian, as the BMP fields need: 0x0102 gives at[0] = 0x02 and at[1] = 0x01.
void ShotPutU16(u8* at, u32 value)
{
    at[0] = static_cast<u8>(value);
    at[1] = static_cast<u8>(value >> 8);
}

// Little-endian over four bytes, lowest byte first.
void ShotPutU32(u8* at, u32 value)
{
    for (u32 i = 0; i < 4; ++i)
        at[i] = static_cast<u8>(value >> (8 * i));
}

// The colour surface behind a target id (-1: the back buffer); null when
// there is none.
IDirect3DSurface9* ScreenshotSource(s32 renderTargetId, u32* width, u32* height)
{
    *width = 0;
    *height = 0;
    // Width and height are zeroed first, so every null return also reports 0 x 0.
    if (renderTargetId == -1) {
        qmRenderDevice* device = qmRenderDevice::PeekSingleton();
        if (!device)
            return nullptr;
        *width = device->GetBackBufferWidth();
        *height = device->GetBackBufferHeight();
        return device->GetBackBufferSurface();
    }
    qmRenderTargets* targets = qmRenderTargets::PeekSingleton();
    // The id is checked before its size is asked for; an unknown id gives null and 0 x 0.
    if (!targets || !targets->Exists(renderTargetId))
        return nullptr;
    targets->GetRenderTargetSize(renderTargetId, width, height);
    return targets->GetRenderTargetSurface(renderTargetId);
}

}  // namespace

qmRenderObjectScreenshot::qmRenderObjectScreenshot(s32 renderTargetId)
    : qmRenderObject(0), m_callback(nullptr), m_requested(0), m_renderTargetId(renderTargetId), m_fileName(), m_reportedFailure(0)
{
    // The name's 14 characters plus its terminator fill the 15-byte array exactly, so a name of
    // another length stops this from compiling until the array is resized.
    static_assert(sizeof("screenshot.bmp") == sizeof(m_fileName));
    std::memcpy(m_fileName, "screenshot.bmp", sizeof(m_fileName));
}

void qmRenderObjectScreenshot::Request(void (*callback)())
{
    // The callback is stored before the flag, so a Capture that sees the flag also reads this
    // callback.
    m_callback.store(callback);
    m_requested.store(1);
}

void qmRenderObjectScreenshot::Pack(qmRenderPass*, qmRenderCommandList& list)
{
    // This can append the callback again in later frames before the first one has run; Capture
    // checks the flag itself, so a repeat does nothing once the picture is taken.
    if (m_requested.load())
        list.AddCallback(&qmRenderObjectScreenshot::CaptureCallback, this);
}

void qmRenderObjectScreenshot::CaptureCallback(void* object)
{
    static_cast<qmRenderObjectScreenshot*>(object)->Capture();
}

void qmRenderObjectScreenshot::BuildHeader(u32 width, u32 height, u8 header[kHeaderSize])
{
    // Four bytes a pixel with no row padding: 1280 x 720 gives 3686400, and the file size at
    // offset 2 becomes 3686522.
    const u32 imageSize = width * height * 4;
    // Zeroing leaves every field not written below, such as the reserved bytes at 6 and the
    // palette counts, at zero.
    std::memset(header, 0, kHeaderSize);
    header[0] = 'B';
    header[1] = 'M';
    ShotPutU32(header + 2, imageSize + kHeaderSize);
    // The pixels start right after the 14-byte file header and the 108-byte info header, 122 bytes
    // in.
    ShotPutU32(header + 10, kHeaderSize);
    ShotPutU32(header + 14, 108);  // version 4 info header
    ShotPutU32(header + 18, width);
    ShotPutU32(header + 22, height);  // positive: rows bottom-up
    ShotPutU16(header + 26, 1);
    ShotPutU16(header + 28, 32);
    ShotPutU32(header + 30, 3);  // bit fields
    ShotPutU32(header + 34, imageSize);
    ShotPutU32(header + 38, 2835);  // 72 dots per inch
    ShotPutU32(header + 42, 2835);
    // With compression 3, these masks tell readers where each channel lies in a little-endian
    // A8R8G8B8 pixel, the format of the copy surface.
    ShotPutU32(header + 54, 0x00FF0000u);  // red
    ShotPutU32(header + 58, 0x0000FF00u);  // green
    ShotPutU32(header + 62, 0x000000FFu);  // blue
    ShotPutU32(header + 66, 0xFF000000u);  // alpha
    ShotPutU32(header + 70, 0x57696E20u);  // "Win " colour space
}

void qmRenderObjectScreenshot::Capture()
{
    // Needed because Pack can queue more than one callback for a single request.
    if (!m_requested.load())
        return;
    QM_ASSERT(qmRenderThreadCheck::IsRenderOrReleaseThread());
    IDirect3DDevice9* device = qmRenderDevice::PeekD3DDevice();
    if (!device)
        return;  // no device yet: tried again next frame

    u32 width = 0, height = 0;
    IDirect3DSurface9* source = ScreenshotSource(m_renderTargetId, &width, &height);
    IDirect3DSurface9* copy = nullptr;
    // A missing target is not retried: the request is cleared below and the callback still runs,
    // with no file written.
    if (!source || width == 0 || height == 0) {
        qmSystem::DebugPrint("qmRenderObjectScreenshot::Capture(ERROR) Render target %d does not exist\n",
                             m_renderTargetId);
    } else {
        if (device->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr) !=
                D3D_OK ||
            !copy) {
            // Reported only on the first failure of a run; the flag is reset once a surface is
            // made.
            if (!m_reportedFailure) {
                qmSystem::DebugPrint(
                    "qmRenderObjectScreenshot::Capture(ERROR) Could not create a %u x %u system surface, "
                    "retrying\n",
                    width, height);
                m_reportedFailure = 1;
            }
            return;  // the request stays: tried again next frame
        }
        m_reportedFailure = 0;
        // Copies the GPU surface into the system-memory copy so it can be locked and read on the
        // CPU.
        const HRESULT result = device->GetRenderTargetData(source, copy);
        QM_ASSERT_TEXT(result == D3D_OK, "result == D3D_OK",
                       "qmRenderObjectScreenshot::Capture(ERROR) GetRenderTargetData failed\n");
        // A picture that could not be read is not written over the last one.
        if (result == D3D_OK)
            WritePicture(copy, width, height);
    }

    if (copy)
        copy->Release();
    // The request is cleared before the callback runs, so a callback that
    // asks for another picture is not lost.
    Callback callback = m_callback.load();
    m_requested.store(0);
    if (callback)
        callback();
}

bool qmRenderObjectScreenshot::WritePicture(IDirect3DSurface9* surface, u32 width, u32 height) const
{
    // Written under a temporary name and renamed once complete, so a crash
    // or a full disk never leaves a partial picture under the real name.
    char tempName[sizeof(m_fileName) + 4];
    // tempName holds the file name plus ".tmp": 14 plus 4 characters and a terminator, exactly its
    // 19 bytes.
    std::snprintf(tempName, sizeof(tempName), "%s.tmp", m_fileName);
    std::FILE* file = std::fopen(tempName, "wb");
    if (!file) {
        qmSystem::DebugPrint("qmRenderObjectScreenshot::Capture(ERROR) Could not open %s for writing\n", tempName);
        return false;
    }
    u8 header[kHeaderSize];
    BuildHeader(width, height, header);
    // Each later step runs only while ok holds, so the first failure skips the rest.
    bool ok = std::fwrite(header, 1, kHeaderSize, file) == kHeaderSize;

    D3DLOCKED_RECT locked;
    if (ok && surface->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
        const u8* bits = static_cast<const u8*>(locked.pBits);
        const size_t rowBytes = static_cast<size_t>(width) * 4;
        // row counts down from height - 1 to 0, so the bottom row is written first, as the
        // positive height in the header says. Rows lie Pitch bytes apart, which can be more than
        // width x 4, so only rowBytes are taken from each.
        for (u32 row = height; ok && row-- > 0;)
            ok = std::fwrite(bits + static_cast<size_t>(row) * static_cast<size_t>(locked.Pitch), 1, rowBytes,
                             file) == rowBytes;
        surface->UnlockRect();
    } else {
        ok = false;
    }
    // A failing close can mean buffered bytes never reached the file, so it also fails the
    // picture.
    if (std::fclose(file) != 0)
        ok = false;
    if (ok && std::rename(tempName, m_fileName) != 0)
        ok = false;
    if (!ok) {
        // The temporary file is removed on any failure, so no half-written file is left beside the
        // picture.
        std::remove(tempName);
        qmSystem::DebugPrint("qmRenderObjectScreenshot::Capture(ERROR) Could not write %s\n", m_fileName);
    }
    return ok;
}
