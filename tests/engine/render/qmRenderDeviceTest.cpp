/*
 * Tests qmRenderDevice against a real device created in a test window. It covers command lists
 * executed into the back buffer, render and back-buffer sizes chosen from options, the depth side
 * effect of colour-only clears, present pacing under an injected clock, cached instanced vertex
 * declarations, render-target slot rules, vertex layout strides, and creation failure and
 * fallback. The fixture supplies `device`. Helpers build filled vertex buffers, and readback is
 * done through the back-buffer surface.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "render/qmIndexBuffer.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderDevice.h"
#include "render/qmRenderTargets.h"
#include "render/qmVertexBufferBase.h"
#include "support/AssertRecorder.h"
#include "support/RenderTestWindow.h"

namespace {

// A vertex buffer of layout 12 (position, colour) filled with the vertices.
std::unique_ptr<qmVertexBufferBase> MakeBuffer(u32 vertexId, const void* data, u32 count, u32 stride)
{
    std::unique_ptr<qmVertexBufferBase> buffer(new qmVertexBufferBase());
    buffer->Init(static_cast<s32>(vertexId), count, stride, 0, "test vertices");
    // Lock may return null, in which case no data is copied, but Unlock still runs and the buffer
    // is still returned.
    void* memory = buffer->Lock(0);
    if (memory)
        std::memcpy(memory, data, count * stride);
    buffer->Unlock();
    return buffer;
}

class RenderDeviceTest : public RenderDeviceFixture {
protected:
    void TearDown() override
    {
        // Releases the render targets before the base teardown runs, so they never outlive it.
        targets.reset();
        RenderDeviceFixture::TearDown();
    }
    std::vector<D3DCOLOR> ReadBackBuffer() { return ReadSurface(device->GetD3DDevice(), device->GetBackBufferSurface()); }
    D3DCOLOR At(const std::vector<D3DCOLOR>& pixels, u32 x, u32 y)
    {
        // Pixels are stored row by row. With a width of 96, pixel (2, 2) is at index 2 * 96 + 2 =
        // 194.
        return pixels[y * device->GetBackBufferWidth() + x];
    }
    // Full-screen quad at depth z, clockwise on screen.
    std::unique_ptr<qmVertexBufferBase> Quad(f32 z, u32 colour)
    {
        // Two triangles spanning clip space from -1 to 1, so with an identity transform they cover
        // the whole target.
        PosColor v[6] = {{-1, 1, z, colour}, {1, 1, z, colour},  {-1, -1, z, colour},
                         {1, 1, z, colour},  {1, -1, z, colour}, {-1, -1, z, colour}};
        return MakeBuffer(12, v, 6, sizeof(PosColor));
    }

    std::unique_ptr<qmRenderTargets> targets;
};

}  // namespace

TEST_F(RenderDeviceTest, CommandListFrameDrawsIntoTheBackBuffer)
{
    // This triangle covers the top-left half of the screen, so pixel (2, 2) turns red while the
    // pixel near the bottom-right corner keeps the clear colour.
    PosColor tri[3] = {{-1, 1, 0.5f, kRed}, {1, 1, 0.5f, kRed}, {-1, -1, 0.5f, kRed}};
    std::unique_ptr<qmVertexBufferBase> vb = MakeBuffer(12, tri, 3, sizeof(PosColor));
    const u32 w = device->GetBackBufferWidth(), h = device->GetBackBufferHeight();
    EXPECT_EQ(w, 96u);
    EXPECT_EQ(h, 64u);

    static u32 buffer[1024];
    qmRenderCommandList list(buffer, sizeof(buffer));
    // A -1 in slot 0 selects the back buffer, and -1 in the other slots leaves them unbound, as
    // RenderTargetSlotRules checks.
    const s32 backBuffer[4] = {-1, -1, -1, -1};
    list.SetRenderTargets(backBuffer);
    list.ApplyRenderTargets();
    list.SetViewport(0, 0, static_cast<u16>(w), static_cast<u16>(h), 0.0f, 1.0f);
    list.Clear(kClearColour, 1.0f, 0);
    // Four registers holding the identity matrix pass clip-space positions through unchanged.
    list.SetVertexShaderConstantF(0, kIdentityMatrix, 4);
    list.SetDepthTest(0);
    list.SetCullMode(D3DCULL_NONE);
    list.SetStreamSource(vb.get());
    list.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);

    // Recording into the list touches no device; the commands are issued only by Execute inside
    // the scene.
    device->BeginScene();
    list.Execute();
    device->EndScene();
    std::vector<D3DCOLOR> pixels = ReadBackBuffer();
    EXPECT_EQ(At(pixels, 2, 2), kRed);
    EXPECT_EQ(At(pixels, w - 3, h - 3), kClearColour);
    device->Present();
}

// With no options, rendering is 1920x1080 and the back buffer takes the 96x64 window size. One
// option sets both sizes. With both options, the render size follows -720p and the back buffer
// follows -480p.
TEST(RenderDeviceSizes, OptionsChooseRenderAndBackBufferSizes)
{
    struct Case {
        const char* options;
        u32 mode, renderW, renderH, backW, backH;
    } cases[] = {
        {"", 0, 1920, 1080, 96, 64},
        {"-720p", 1, 1280, 720, 1280, 720},
        {"-480p", 3, 640, 480, 640, 480},
        {"-720p -480p", 1, 1280, 720, 640, 480},
    };
    for (const Case& c : cases) {
        RenderTestWindow window(96, 64);
        RenderTestWindow::SetOptions(c.options);
        qmRenderDevice device;
        ASSERT_NE(device.GetD3DDevice(), nullptr) << c.options;
        EXPECT_EQ(device.GetDisplayMode(), c.mode) << c.options;
        EXPECT_EQ(device.GetRenderWidth(), c.renderW) << c.options;
        EXPECT_EQ(device.GetRenderHeight(), c.renderH) << c.options;
        EXPECT_EQ(device.GetBackBufferWidth(), c.backW) << c.options;
        EXPECT_EQ(device.GetBackBufferHeight(), c.backH) << c.options;
        D3DSURFACE_DESC desc;
        // The depth-stencil surface matches the render size, not the back buffer.
        device.GetDepthStencilSurface()->GetDesc(&desc);
        EXPECT_EQ(desc.Width, c.renderW) << c.options;
        EXPECT_EQ(desc.Height, c.renderH) << c.options;
        device.BeginScene();
        device.GetBackBufferSurface()->GetDesc(&desc);
        EXPECT_EQ(desc.Width, c.backW) << c.options;
        EXPECT_EQ(desc.Height, c.backH) << c.options;
        device.EndScene();
    }
}

TEST_F(RenderDeviceTest, ColourOnlyClearWithDepthTestAlsoClearsDepthToZero)
{
    std::unique_ptr<qmVertexBufferBase> quad = Quad(0.5f, kRed);
    device->BeginScene();
    device->SetRenderTarget(-1, 0);
    device->SetVertexShaderConstantF(0, kIdentityMatrix, 4);
    device->SetCullMode(D3DCULL_NONE);
    device->SetDepthFunc(D3DCMP_LESS);
    device->SetStreamSource(quad.get());

    struct Case {
        u8 depthTestAtClear;
        bool drawn;
    } cases[] = {{1, false}, {0, true}};
    for (const Case& c : cases) {
        device->Clear(kClearColour, 1.0f, 0);
        device->SetDepthTest(c.depthTestAtClear);
        EXPECT_EQ(device->GetExtraClearFlags(), c.depthTestAtClear ? 2u : 0u);
        device->ClearColor(kGreen);
        device->SetDepthTest(1);
        device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
        EXPECT_EQ(At(ReadBackBuffer(), 10, 10), c.drawn ? kRed : kGreen);
    }
    device->EndScene();
}

namespace {
// The counter runs at 1,000,000 ticks per second, that is 1000 per millisecond, and each sleep
// advances it by its milliseconds times 1000 plus 100 ticks.
struct FakeClock {
    u64 now = 5000;
    std::vector<u32> sleeps;
    static u64 Counter(void* user) { return static_cast<FakeClock*>(user)->now; }
    static u64 Frequency(void*) { return 1000000; }  // 1000 ticks a millisecond
    static void Sleep(void* user, u32 ms)
    {
        FakeClock* clock = static_cast<FakeClock*>(user);
        clock->sleeps.push_back(ms);
        clock->now += ms * 1000u + 100u;  // every sleep costs a little more than asked
    }
};
}  // namespace

TEST_F(RenderDeviceTest, PresentKeepsAFrameBetweenPresentsExceptTheFirst)
{
    struct Case {
        u32 mode;
        u64 frameTicks;  // 0: unpaced
    } cases[] = {{qmRenderDevice::kPresent60Hz, 1000000 / 60}, {qmRenderDevice::kPresent50Hz, 1000000 / 50},
                 {qmRenderDevice::kPresentUnpaced, 0}};
    for (const Case& c : cases) {
        // The old device is destroyed before the new one is built, so only one exists at a time.
        device.reset();
        device.reset(new qmRenderDevice());
        FakeClock clock;
        qmRenderDevice::Clock hooks = {FakeClock::Counter, FakeClock::Frequency, FakeClock::Sleep, &clock};
        qmRenderDevice::SetPresentClock(&hooks);
        device->SetPresentMode(c.mode);

        device->Present();
        EXPECT_TRUE(clock.sleeps.empty()) << "the first present never waits";
        u64 first = clock.now;
        device->Present();
        // The first sleep is the frame length in whole milliseconds, so 16666 ticks at 60 Hz gives
        // 16. The total wait must reach a frame but end less than a millisecond later.
        if (c.frameTicks) {
            ASSERT_FALSE(clock.sleeps.empty());
            EXPECT_EQ(clock.sleeps[0], c.frameTicks / 1000);
            EXPECT_GE(clock.now - first, c.frameTicks);
            EXPECT_LT(clock.now - first, c.frameTicks + 1000);
        } else {
            EXPECT_TRUE(clock.sleeps.empty());
        }
        // A present more than a frame after the previous one does not wait.
        clock.sleeps.clear();
        // 50000 ticks is 50 ms, longer than either paced frame length.
        clock.now += 50000;
        device->Present();
        EXPECT_TRUE(clock.sleeps.empty());
        // The hooks point at a local clock that is about to go out of scope, so they are cleared.
        qmRenderDevice::SetPresentClock(nullptr);
    }
}

TEST_F(RenderDeviceTest, InstancedSourcesBuildTheCombinedDeclarationOnceAndDraw)
{
    f32 positions[4][3] = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
    PosColor instances[2] = {{0, 0, 0, kGreen}, {0, 0, 0, kRed}};
    std::unique_ptr<qmVertexBufferBase> geometry = MakeBuffer(0, positions, 4, 12);
    std::unique_ptr<qmVertexBufferBase> instance = MakeBuffer(12, instances, 2, sizeof(PosColor));
    qmIndexBuffer indices(false, 6, 0);
    u16* index = static_cast<u16*>(indices.Lock(0));
    ASSERT_NE(index, nullptr);
    const u16 quad[6] = {0, 1, 2, 1, 3, 2};
    std::memcpy(index, quad, sizeof(quad));
    indices.Unlock();

    device->BeginScene();
    device->SetRenderTarget(-1, 0);
    device->Clear(kClearColour, 1.0f, 0);
    device->SetVertexShaderConstantF(0, kIdentityMatrix, 4);
    device->SetCullMode(D3DCULL_NONE);
    device->SetIndexSource(&indices);
    // No declaration exists for layouts 0 and 12 until the first instanced binding. The second
    // binding returns the same pointer, so the declaration is built only once.
    EXPECT_EQ(device->GetCombinedVertexDeclaration(0, 12), nullptr);
    device->SetInstancedStreamSources(geometry.get(), instance.get(), 1, 1);
    IDirect3DVertexDeclaration9* combined = device->GetCombinedVertexDeclaration(0, 12);
    ASSERT_NE(combined, nullptr);
    device->SetInstancedStreamSources(geometry.get(), instance.get(), 1, 1);
    EXPECT_EQ(device->GetCombinedVertexDeclaration(0, 12), combined);

    D3DVERTEXELEMENT9 elements[8];
    UINT count = 0;
    combined->GetDeclaration(nullptr, &count);
    // The count includes the terminating end element.
    ASSERT_EQ(count, 4u);  // geometry position, instance position and colour, end
    combined->GetDeclaration(elements, &count);
    EXPECT_EQ(elements[0].Stream, 0);
    EXPECT_EQ(elements[1].Stream, 1);
    EXPECT_EQ(elements[2].Stream, 1);
    EXPECT_EQ(elements[2].Usage, D3DDECLUSAGE_COLOR);

    // The instance colour comes from the first instance asked for (the second entry).
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 2);
    EXPECT_EQ(At(ReadBackBuffer(), 20, 20), kRed);
    device->ClearStreamSources();
    device->EndScene();
}

TEST_F(RenderDeviceTest, RenderTargetSlotRules)
{
    targets.reset(new qmRenderTargets());
    s32 id = targets->CreateRenderTarget(32, 32, 0, false);
    ASSERT_EQ(id, 0);
    IDirect3DSurface9* targetSurface = targets->GetRenderTargetSurface(id);
    IDirect3DDevice9* d3d = device->GetD3DDevice();
    device->BeginScene();

    // GetRenderTarget adds a reference, which is released at once; the pointer is kept only for
    // comparison.
    auto boundAt = [&](DWORD slot) {
        IDirect3DSurface9* surface = nullptr;
        d3d->GetRenderTarget(slot, &surface);
        if (surface)
            surface->Release();
        return surface;
    };
    struct Case {
        s32 ids[4];
        IDirect3DSurface9* expected[4];
    } cases[] = {
        {{-1, 0, -1, -1}, {device->GetBackBufferSurface(), targetSurface, nullptr, nullptr}},
        {{0, -1, -1, -1}, {targetSurface, nullptr, nullptr, nullptr}},
    };
    for (const Case& c : cases) {
        device->SetRenderTargets(c.ids);
        device->ApplyRenderTargets();
        for (u32 slot = 0; slot < 4; ++slot) {
            EXPECT_EQ(device->GetCurrentRenderTargetId(slot), c.ids[slot]);
            EXPECT_EQ(boundAt(slot), c.expected[slot]) << "slot " << slot;
        }
    }

    // Three reports are expected: slot 4 is out of range, target 7 does not exist, and
    // SetTextureRT names unused target 9. The valid SetTextureRT adds none, and the failed
    // SetRenderTarget leaves slot 1 at -1.
    AssertRecorder rec;
    device->SetRenderTarget(-1, 0);
    EXPECT_EQ(boundAt(0), device->GetBackBufferSurface());
    device->SetRenderTarget(0, 4);
    EXPECT_TRUE(rec.Saw("renderTargetIndex must be less than 4"));
    device->SetRenderTarget(7, 1);
    EXPECT_TRUE(rec.Saw("qmRenderDevice::SetRenderTarget(ERROR) Render Target does not exist"));
    EXPECT_EQ(device->GetCurrentRenderTargetId(1), -1);
    device->SetTextureRT(0, 9);
    EXPECT_TRUE(rec.Saw("g_renderTargets.m_usedRenderTarget[renderTargetID]"));
    device->SetTextureRT(0, id);
    EXPECT_EQ(rec.Count(), 3u);
    device->EndScene();
}

TEST_F(RenderDeviceTest, VertexLayoutsEndAtTheirStride)
{
    // Byte sizes per declaration type, indexed by each element's Type.
    static const u8 kTypeBytes[] = {4, 8, 12, 16, 4, 4, 0, 0, 4, 0, 0, 0, 0, 0, 0, 4, 8};
    for (u32 id = 0; id < qmRenderDevice::kNumVertexIds; ++id) {
        IDirect3DVertexDeclaration9* decl = device->GetVertexDeclaration(id);
        ASSERT_NE(decl, nullptr) << id;
        D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH + 1];
        UINT count = 0;
        decl->GetDeclaration(elements, &count);
        u32 end = 0;
        // Stops one element early to skip the end marker. The layout's end is its largest element
        // offset plus size, and it must equal the stride.
        for (UINT i = 0; i + 1 < count; ++i) {
            u32 elementEnd = elements[i].Offset + kTypeBytes[elements[i].Type];
            end = elementEnd > end ? elementEnd : end;
        }
        EXPECT_EQ(end, qmRenderDevice::GetVertexStride(id)) << "vertex id " << id;
    }
}

TEST(RenderDeviceFailure, FailedCreationLeavesAnInertDevice)
{
    RenderTestWindow window;
    // The handle has no window behind it, so device creation fails. Every later call must then
    // leave the device inert, producing exactly two more reports.
    qmRenderDevice::SetWindow(reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5151)));  // no window behind it
    AssertRecorder rec;
    {
        qmRenderDevice device;
        EXPECT_TRUE(rec.Saw("qmRenderDevice::Init(Error): CreateDevice unsuccessful"));
        EXPECT_EQ(device.GetD3DDevice(), nullptr);
        size_t reports = rec.Count();
        qmVertexBufferBase vb;
        device.BeginScene();
        device.Clear(kRed, 1.0f, 0);
        device.SetDepthTest(1);
        device.SetInstancedStreamSources(&vb, &vb, 1, 0);  // vertex id -1: reported
        device.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
        device.ApplyRenderTargets();
        device.EndScene();
        device.Present();
        EXPECT_EQ(rec.Count(), reports + 2);
    }
    // Restores the real window so later tests can create devices.
    qmRenderDevice::SetWindow(window.window);
}

TEST(RenderDeviceCreation, FallsBackWithoutTheExtendedEntryAndClosesTheWindowOnShutdown)
{
    RenderTestWindow window;
    for (bool extended : {true, false}) {
        // Toggles whether the extended creation entry exists; without it, the device falls back
        // and reports that it is not extended.
        d3d9::SetEntryPointAvailable("Direct3DCreate9Ex", extended);
        {
            qmRenderDevice device;
            ASSERT_NE(device.GetD3DDevice(), nullptr);
            EXPECT_EQ(device.IsExtendedDevice(), extended);
            device.BeginScene();
            device.Clear(kGreen, 1.0f, 0);
            device.EndScene();
            device.Present();
        }
        MSG message = {};
        bool closed = false;
        // Destroying the device posts WM_CLOSE to the window, which is found by draining the
        // window's message queue.
        while (PeekMessageA(&message, window.window, 0, 0, PM_REMOVE))
            closed = closed || message.message == WM_CLOSE;
        EXPECT_TRUE(closed);
    }
    // Restores the entry point for later tests.
    d3d9::SetEntryPointAvailable("Direct3DCreate9Ex", true);
}
