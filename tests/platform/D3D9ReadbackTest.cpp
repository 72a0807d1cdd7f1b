// Reading a render target back to system memory: the offscreen plain
// surface, GetRenderTargetData and the read-only lock a screenshot uses.
#include <gtest/gtest.h>

#include <cstring>

#include "support/D3D9TestDevice.h"

namespace {
// The odd width makes a row 37 × 4 = 148 bytes; rows are stepped by the locked Pitch, which the
// test only requires to be at least that.
const UINT kReadbackWidth = 37, kReadbackHeight = 21;
const D3DCOLOR kReadbackTop = 0xFF336699u, kReadbackBottom = 0x80CC3300u;
}  // namespace

TEST(D3D9Readback, RenderTargetDataArrivesTopRowFirstAtTheLockedPitch)
{
    D3D9TestDevice dev(kReadbackWidth, kReadbackHeight);
    D3D9_REQUIRE_DEVICE(dev);
    IDirect3DDevice9* device = dev.device;
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &back), D3D_OK);
    const D3DRECT top = {0, 0, kReadbackWidth, 5};
    // The whole target takes the bottom colour first, then the rectangle {0, 0, 37, 5} repaints
    // rows 0 to 4; swapping the two clears would leave every row the bottom colour.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, kReadbackBottom, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->Clear(1, &top, D3DCLEAR_TARGET, kReadbackTop, 1.0f, 0), D3D_OK);

    IDirect3DSurface9* copy = nullptr;
    // The copy matches the back buffer's size and format; a surface of another size is refused
    // further down.
    ASSERT_EQ(device->CreateOffscreenPlainSurface(kReadbackWidth, kReadbackHeight, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                  &copy, nullptr),
              D3D_OK);
    ASSERT_EQ(device->GetRenderTargetData(back, copy), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    ASSERT_GE(locked.Pitch, static_cast<INT>(kReadbackWidth * 4));
    for (UINT y = 0; y < kReadbackHeight; ++y) {
        D3DCOLOR first, last;
        // Row y starts at y × Pitch bytes. Row 4 is the last top-colour row and row 5 the first
        // bottom one, so a copy laid bottom-up would fail the first five rows.
        std::memcpy(&first, static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch, 4);
        std::memcpy(&last, static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch + (kReadbackWidth - 1) * 4, 4);
        EXPECT_EQ(first, y < 5 ? kReadbackTop : kReadbackBottom) << "row " << y;
        // The last pixel, at byte (37 − 1) × 4 = 144 of the row, must equal the first, which
        // catches a row that is cut short or shifted.
        EXPECT_EQ(last, first) << "row " << y;
    }
    // No read into a surface while it is locked, nor of another size.
    EXPECT_EQ(device->GetRenderTargetData(back, copy), D3DERR_INVALIDCALL);
    // The unlock must come before any further read into copy. The 8×8 surface below differs from
    // the 37×21 back buffer only in size.
    ASSERT_EQ(copy->UnlockRect(), D3D_OK);
    IDirect3DSurface9* small = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &small, nullptr), D3D_OK);
    EXPECT_EQ(device->GetRenderTargetData(back, small), D3DERR_INVALIDCALL);
    small->Release();
    copy->Release();
    back->Release();
}

TEST(D3D9Readback, AskedForFailuresComeOneACallThenCreationWorksAgain)
{
    D3D9TestDevice dev;
    D3D9_REQUIRE_DEVICE(dev);
    // Arms two failures. Each following creation uses one up, returns E_OUTOFMEMORY and leaves the
    // out pointer null.
    d3d9::FailOffscreenSurfaceCreations(2);
    IDirect3DSurface9* surface = nullptr;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(dev.device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr),
                  E_OUTOFMEMORY);
        EXPECT_EQ(surface, nullptr);
    }
    ASSERT_EQ(dev.device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr),
              D3D_OK);
    surface->Release();
    // Cancelled failures never arrive; a refused call takes none.
    d3d9::FailOffscreenSurfaceCreations(1);
    EXPECT_EQ(dev.device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &surface, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(dev.device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr),
              E_OUTOFMEMORY);
    d3d9::FailOffscreenSurfaceCreations(1);
    // Setting 0 after 1 replaces the pending count rather than adding to it, so the next creation
    // succeeds.
    d3d9::FailOffscreenSurfaceCreations(0);
    ASSERT_EQ(dev.device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr),
              D3D_OK);
    surface->Release();
}
