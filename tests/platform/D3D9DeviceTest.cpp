/*
 * Runs a Direct3D 9 device from the test support through single frames and checks the pixels it
 * reads back. The D3D9Frame fixture binds the position-colour frame, begins a scene and clears the
 * target, depth and stencil before each test. Tests draw through vertex buffers made by Buffer and
 * push every object they create into owned, which TearDown releases. The checks cover where clip
 * space lands, winding and culling, depth and stencil, packed vertex formats, texture orientation,
 * render targets, instancing, event queries, calls from other threads and refused calls. The
 * D3D9Creation tests build their own device to check Reset and the entry points.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "support/D3D9TestDevice.h"

namespace {

// A frame on the test device: identity transform, one declaration, and
// helpers to draw from client memory through a vertex buffer.
class D3D9Frame : public ::testing::Test {
protected:
    // Every step is asserted, so a failure here stops gtest from running the test body on a
    // half-built frame.
    void SetUp() override
    {
        D3D9_REQUIRE_DEVICE(dev);
        device = dev.device;
        ASSERT_EQ(dev.BindPosColorFrame(), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        // The clear gives each test kClearColour everywhere, depth 1.0 and stencil 0; the depth
        // and stencil tests count on these starting values.
        ASSERT_EQ(
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, kClearColour, 1.0f, 0),
            D3D_OK);
    }
    // Only objects pushed into owned are released here; surfaces a test gets through Get* calls
    // carry their own reference, and the test releases them itself.
    void TearDown() override
    {
        for (IUnknownD3D9* object : owned)
            object->Release();
    }

    // Uses EXPECT rather than ASSERT because gtest's fatal assertions need a function that returns
    // void; a failed step is recorded and the test goes on.
    IDirect3DVertexBuffer9* Buffer(const void* data, UINT bytes)
    {
        IDirect3DVertexBuffer9* buffer = nullptr;
        EXPECT_EQ(device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &buffer, nullptr), D3D_OK);
        void* memory = nullptr;
        // A lock with offset 0 and size 0 maps the whole buffer, so all bytes are copied in one
        // memcpy.
        EXPECT_EQ(buffer->Lock(0, 0, &memory, 0), D3D_OK);
        std::memcpy(memory, data, bytes);
        buffer->Unlock();
        // The fixture now owns the buffer, so callers must not release it.
        owned.push_back(buffer);
        return buffer;
    }
    // Draws a triangle list from the vertices.
    HRESULT Draw(const std::vector<PosColor>& vertices)
    {
        IDirect3DVertexBuffer9* buffer = Buffer(vertices.data(), static_cast<UINT>(vertices.size() * sizeof(PosColor)));
        device->SetStreamSource(0, buffer, 0, sizeof(PosColor));
        // The primitive count uses integer division, so 6 vertices give 2 triangles and a trailing
        // partial triangle is dropped.
        return device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(vertices.size() / 3));
    }
    // Builds two triangles covering x0..x1 and y0..y1 at depth z. The winding stays clockwise only
    // while x0 < x1 and y0 < y1; swapped bounds would flip it, and the default CCW cull would then
    // drop the quad.
    static std::vector<PosColor> Quad(float x0, float y0, float x1, float y1, float z, D3DCOLOR c)
    {
        // Clockwise on screen (y up in clip space).
        return {{x0, y1, z, c}, {x1, y1, z, c}, {x0, y0, z, c}, {x1, y1, z, c}, {x1, y0, z, c}, {x0, y0, z, c}};
    }

    // Owns the device; device below is a borrowed pointer and is never released by the fixture.
    D3D9TestDevice dev;
    IDirect3DDevice9* device = nullptr;
    std::vector<IUnknownD3D9*> owned;
};

}  // namespace

TEST_F(D3D9Frame, ClearReadsBackAndPresents)
{
    // No draw has happened yet, so every pixel must hold SetUp's clear colour.
    std::vector<D3DCOLOR> pixels = dev.Read();
    for (D3DCOLOR pixel : pixels)
        ASSERT_EQ(pixel, kClearColour);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

// The triangle's long edge runs from the top-right corner to the bottom-left one, so pixels just
// inside those corners are covered. Red at (w-3, 1) and (1, h-3) shows that row 0 of the readback
// is clip-space y = +1.
TEST_F(D3D9Frame, TriangleLandsWhereClipSpaceSaysWithTopRowFirst)
{
    // Upper-left triangle: (-1, 1), (1, 1), (-1, -1).
    ASSERT_EQ(Draw({{-1, 1, 0.5f, kRed}, {1, 1, 0.5f, kRed}, {-1, -1, 0.5f, kRed}}), D3D_OK);
    std::vector<D3DCOLOR> pixels = dev.Read();
    EXPECT_EQ(dev.Pixel(pixels, 2, 2), kRed);
    EXPECT_EQ(dev.Pixel(pixels, dev.width - 3, dev.height - 3), kClearColour);
    EXPECT_EQ(dev.Pixel(pixels, dev.width - 3, 1), kRed);
    EXPECT_EQ(dev.Pixel(pixels, 1, dev.height - 3), kRed);
}

// D3DCULL_CCW drops counter-clockwise faces, so a clockwise triangle survives it; D3DCULL_CW does
// the opposite, and NONE keeps both windings.
TEST_F(D3D9Frame, CullModesFollowScreenWinding)
{
    struct Case {
        DWORD cull;
        bool clockwise;
        bool visible;
    } cases[] = {
        {D3DCULL_CCW, true, true}, {D3DCULL_CCW, false, false}, {D3DCULL_CW, true, false},
        {D3DCULL_CW, false, true}, {D3DCULL_NONE, false, true},
    };
    for (const Case& c : cases) {
        // Only the target is cleared between cases, so red from a case that drew cannot show
        // through in a case that must stay clear.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, kClearColour, 1.0f, 0);
        device->SetRenderState(D3DRS_CULLMODE, c.cull);
        std::vector<PosColor> tri = {{-1, 1, 0, kRed}, {1, 1, 0, kRed}, {-1, -1, 0, kRed}};
        // Swapping vertices 1 and 2 reverses the winding on screen while covering the same area.
        if (!c.clockwise)
            std::swap(tri[1], tri[2]);
        ASSERT_EQ(Draw(tri), D3D_OK);
        EXPECT_EQ(dev.Pixel(dev.Read(), 2, 2), c.visible ? kRed : kClearColour)
            << "cull " << c.cull << " clockwise " << c.clockwise;
    }
}

TEST_F(D3D9Frame, DepthTestUsesZeroToOneDepthAndClearedValue)
{
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    // With LESS, red at 0.5 passes against the cleared 1.0, then green at 0.7 fails against 0.5,
    // then blue at 0.3 passes.
    Draw(Quad(-1, -1, 1, 1, 0.5f, kRed));
    Draw(Quad(-1, -1, 1, 1, 0.7f, kGreen));
    EXPECT_EQ(dev.Pixel(dev.Read(), 5, 5), kRed);
    Draw(Quad(-1, -1, 1, 1, 0.3f, kBlue));
    EXPECT_EQ(dev.Pixel(dev.Read(), 5, 5), kBlue);

    // Depth cleared to 0: nothing passes LESS.
    device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.0f, 0);
    // Even depth 0.0 fails, because 0.0 < 0.0 is false.
    Draw(Quad(-1, -1, 1, 1, 0.0f, kGreen));
    EXPECT_EQ(dev.Pixel(dev.Read(), 5, 5), kBlue);

    // Clears ignore the depth write mask.
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
    Draw(Quad(-1, -1, 1, 1, 0.9f, kGreen));
    // If the clear had obeyed the disabled depth writes, depth would still be 0 and green at 0.9
    // would fail; it passes only against a cleared 1.0.
    EXPECT_EQ(dev.Pixel(dev.Read(), 5, 5), kGreen);
}

TEST_F(D3D9Frame, StencilMasksLaterDrawing)
{
    // First pass: with colour writes off, ALWAYS plus REPLACE writes the reference 1 into the
    // stencil over the left half (x from -1 to 0) and leaves the colour alone.
    device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    device->SetRenderState(D3DRS_STENCILREF, 1);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    Draw(Quad(-1, -1, 0, 1, 0.5f, kRed));
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    // Second pass: a full-screen green passes only where the stencil equals 1. The right half
    // still holds SetUp's 0, so it keeps the clear colour.
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    Draw(Quad(-1, -1, 1, 1, 0.5f, kGreen));
    std::vector<D3DCOLOR> pixels = dev.Read();
    EXPECT_EQ(dev.Pixel(pixels, 2, 10), kGreen);
    EXPECT_EQ(dev.Pixel(pixels, dev.width - 3, 10), kClearColour);
}

TEST_F(D3D9Frame, PackedAndHalfFloatElementsDecode)
{
    // Position as four halves, colour as UBYTE4N (bytes r, g, b, a) on COLOR.
    struct HalfVertex {
        uint16_t pos[4];
        uint8_t rgba[4];
    };
    // Position w is kPlus1, so clip w = 1 and x, y map to the screen directly; z is kHalf.
    const uint16_t kMinus1 = 0xBC00, kPlus1 = 0x3C00, kHalf = 0x3800;
    // The colour bytes are r=0, g=255, b=255, a=255 in memory, which UBYTE4N on COLOR decodes to
    // ARGB(255, 0, 255, 255).
    auto v = [&](uint16_t x, uint16_t y) { return HalfVertex{{x, y, kHalf, kPlus1}, {0, 255, 255, 255}}; };
    HalfVertex quad[6] = {v(kMinus1, kPlus1), v(kPlus1, kPlus1), v(kMinus1, kMinus1),
                          v(kPlus1, kPlus1),  v(kPlus1, kMinus1), v(kMinus1, kMinus1)};
    // The offsets follow the struct: 4 halves take 8 bytes, then 4 colour bytes, a 12-byte stride.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT16_4, 0, D3DDECLUSAGE_POSITION, 0},
        {0, 8, D3DDECLTYPE_UBYTE4N, 0, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END(),
    };
    IDirect3DVertexDeclaration9* halfDecl = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &halfDecl), D3D_OK);
    owned.push_back(halfDecl);
    device->SetVertexDeclaration(halfDecl);
    device->SetStreamSource(0, Buffer(quad, sizeof(quad)), 0, sizeof(HalfVertex));
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
    EXPECT_EQ(dev.Pixel(dev.Read(), 7, 7), D3DCOLOR_ARGB(255, 0, 255, 255));
}

TEST_F(D3D9Frame, UploadedTextureKeepsItsTopRowAtTheTop)
{
    IDirect3DTexture9* system = nullptr;
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), D3D_OK);
    owned.push_back(system);
    owned.push_back(texture);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(system->LockRect(0, &locked, nullptr, 0), D3D_OK);
    D3DCOLOR texels[4] = {kRed, kGreen, kBlue, kWhite};
    // Copies row by row using Pitch because rows in the locked rect may be padded; each row is 8
    // bytes, two 4-byte texels.
    for (int row = 0; row < 2; ++row)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + row * locked.Pitch, &texels[row * 2], 8);
    system->UnlockRect(0);
    // Copies the system-memory contents into the default-pool texture that the draw samples.
    ASSERT_EQ(device->UpdateTexture(system, texture), D3D_OK);

    struct PosUv {
        float x, y, z, u, v;
    };
    // The quad's top edge (y = 1) has v = 0, so texture row 0 (red, green) must show on the top
    // screen row.
    PosUv quad[6] = {{-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0},  {-1, -1, 0, 0, 1},
                     {1, 1, 0, 1, 0},  {1, -1, 0, 1, 1}, {-1, -1, 0, 0, 1}};
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END(),
    };
    IDirect3DVertexDeclaration9* uvDecl = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &uvDecl), D3D_OK);
    owned.push_back(uvDecl);
    device->SetVertexDeclaration(uvDecl);
    device->SetStreamSource(0, Buffer(quad, sizeof(quad)), 0, sizeof(PosUv));
    device->SetTexture(0, texture);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
    std::vector<D3DCOLOR> pixels = dev.Read();
    UINT w = dev.width, h = dev.height;
    // Each sample sits 4 pixels in from a corner, well inside one texel's quarter of the screen.
    EXPECT_EQ(dev.Pixel(pixels, 4, 4), kRed);
    EXPECT_EQ(dev.Pixel(pixels, w - 5, 4), kGreen);
    EXPECT_EQ(dev.Pixel(pixels, 4, h - 5), kBlue);
    EXPECT_EQ(dev.Pixel(pixels, w - 5, h - 5), kWhite);
}

TEST_F(D3D9Frame, RenderTargetTexturesAndStretchKeepOrientation)
{
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                    nullptr),
              D3D_OK);
    owned.push_back(target);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
    IDirect3DSurface9* back = nullptr;
    // GetRenderTarget adds a reference to the back buffer; it is released at the end and reused to
    // restore the target.
    device->GetRenderTarget(0, &back);

    ASSERT_EQ(device->SetRenderTarget(0, level), D3D_OK);
    D3DVIEWPORT9 viewport;
    device->GetViewport(&viewport);
    // Setting a render target resets the viewport to that target's size, here 32 by 32.
    EXPECT_EQ(viewport.Width, 32u);
    EXPECT_EQ(viewport.Height, 32u);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlue, 1.0f, 0);
    Draw(Quad(-1, 0, 1, 1, 0.5f, kRed));  // upper half
    std::vector<D3DCOLOR> rendered = dev.Read(level);
    // Read(level) is row-major with a width of 32, so index 2*32+5 is row 2 in the red upper half
    // and 29*32+5 is row 29 in the blue lower half.
    EXPECT_EQ(rendered[2 * 32 + 5], kRed);
    EXPECT_EQ(rendered[29 * 32 + 5], kBlue);

    // Back buffer <- render target by a stretch copy.
    ASSERT_EQ(device->SetRenderTarget(0, back), D3D_OK);
    // The stretch scales the 32x32 target over the whole back buffer; the top must stay red, so
    // the copy does not flip the image.
    ASSERT_EQ(device->StretchRect(level, nullptr, back, nullptr, D3DTEXF_NONE), D3D_OK);
    std::vector<D3DCOLOR> pixels = dev.Read();
    EXPECT_EQ(dev.Pixel(pixels, 3, 3), kRed);
    EXPECT_EQ(dev.Pixel(pixels, 3, dev.height - 3), kBlue);
    level->Release();
    back->Release();
}

TEST_F(D3D9Frame, InstancedDrawTakesPerInstanceData)
{
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
        {1, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END(),
    };
    IDirect3DVertexDeclaration9* combined = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &combined), D3D_OK);
    owned.push_back(combined);
    float positions[4][3] = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
    D3DCOLOR instances[3] = {kBlue, kRed, kGreen};
    uint16_t indices[6] = {0, 1, 2, 1, 3, 2};
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(sizeof(indices), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib,
                                        nullptr),
              D3D_OK);
    owned.push_back(ib);
    void* memory = nullptr;
    ib->Lock(0, 0, &memory, 0);
    std::memcpy(memory, indices, sizeof(indices));
    ib->Unlock();

    device->SetVertexDeclaration(combined);
    // Stream 0 holds the four corner positions with a 12-byte stride; indices 0,1,2 and 1,3,2 make
    // two triangles over them.
    device->SetStreamSource(0, Buffer(positions, sizeof(positions)), 0, 12);
    // Instances 1 and 2 (red, green) through the offset of stream 1.
    device->SetStreamSource(1, Buffer(instances, sizeof(instances)), 4, 4);
    // Stream 0 draws the indexed geometry 2 times; stream 1 moves forward one 4-byte colour per
    // instance.
    ASSERT_EQ(device->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 2), D3D_OK);
    ASSERT_EQ(device->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1), D3D_OK);
    device->SetIndices(ib);
    // With ONE/ONE blending on a black clear, the two full-screen instances add: red plus green
    // gives ARGB(255, 255, 255, 0), with alpha saturating at 255.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    EXPECT_EQ(dev.Pixel(dev.Read(), 9, 9), D3DCOLOR_ARGB(255, 255, 255, 0));

    // A third instance would read past the instance buffer: refused.
    device->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 3);
    // Three instances from offset 4 would read bytes 4 to 16 of a 12-byte buffer.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);
}

TEST_F(D3D9Frame, EventQueryReportsCompletion)
{
    IDirect3DQuery9* query = nullptr;
    ASSERT_EQ(device->CreateQuery(D3DQUERYTYPE_EVENT, &query), D3D_OK);
    owned.push_back(query);
    Draw(Quad(-1, -1, 1, 1, 0.5f, kRed));
    ASSERT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
    HRESULT state = S_FALSE;
    // GetData returns S_FALSE until the event completes; capping the polls at a million makes a
    // device that never completes fail the test instead of hanging.
    for (int spin = 0; spin < 1000000 && state == S_FALSE; ++spin)
        state = query->GetData(nullptr, 0, D3DGETDATA_FLUSH);
    EXPECT_EQ(state, S_OK);
}

TEST_F(D3D9Frame, OtherThreadsCreateResourcesButNeverDraw)
{
    IDirect3DTexture9* texture = nullptr;
    HRESULT stateResult = D3D_OK;
    // On this thread the render state call must be refused, while creating textures and
    // UpdateTexture must still yield a usable texture.
    std::thread loader([&] {
        stateResult = device->SetRenderState(D3DRS_ZENABLE, TRUE);
        IDirect3DTexture9* system = nullptr;
        device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr);
        device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr);
        D3DLOCKED_RECT locked;
        system->LockRect(0, &locked, nullptr, 0);
        *static_cast<D3DCOLOR*>(locked.pBits) = kGreen;
        system->UnlockRect(0);
        device->UpdateTexture(system, texture);
        system->Release();
    });
    // join() comes before reading stateResult and texture, so the thread's writes are visible
    // here.
    loader.join();
    EXPECT_EQ(stateResult, D3DERR_INVALIDCALL);
    ASSERT_NE(texture, nullptr);
    owned.push_back(texture);

    struct PosUv {
        float x, y, z, u, v;
    };
    // The oversized triangle contains the whole clip square, so it covers every pixel; with a 1x1
    // texture every sample is that texel's green.
    PosUv tri[3] = {{-1, 1, 0, 0, 0}, {3, 1, 0, 1, 0}, {-1, -3, 0, 0, 1}};
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END(),
    };
    IDirect3DVertexDeclaration9* uvDecl = nullptr;
    device->CreateVertexDeclaration(elements, &uvDecl);
    owned.push_back(uvDecl);
    device->SetVertexDeclaration(uvDecl);
    device->SetStreamSource(0, Buffer(tri, sizeof(tri)), 0, sizeof(PosUv));
    device->SetTexture(0, texture);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    EXPECT_EQ(dev.Pixel(dev.Read(), 30, 20), kGreen);
}

TEST_F(D3D9Frame, BadCallsAreRefusedAndLeaveTheDeviceWorking)
{
    std::vector<PosColor> tri = {{-1, 1, 0, kRed}, {1, 1, 0, kRed}, {-1, -1, 0, kRed}};
    device->SetStreamSource(0, Buffer(tri.data(), static_cast<UINT>(tri.size() * sizeof(PosColor))), 0,
                            sizeof(PosColor));
    // A count of 0 primitives is refused, and a triangle list from start vertex 1 needs vertices 1
    // to 3 of only three.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1), D3DERR_INVALIDCALL);  // reads vertex 3
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3DERR_INVALIDCALL);  // no indices
    EXPECT_EQ(device->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderTarget(4, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetTexture(300, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);  // already in a scene
    float big[4] = {};
    // Count 2 from register 391 reaches register 392, beyond what the device accepts.
    EXPECT_EQ(device->SetVertexShaderConstantF(391, big, 2), D3DERR_INVALIDCALL);

    uint16_t indices[3] = {0, 1, 7};
    IDirect3DIndexBuffer9* ib = nullptr;
    device->CreateIndexBuffer(sizeof(indices), 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib, nullptr);
    owned.push_back(ib);
    void* memory = nullptr;
    ib->Lock(0, 0, &memory, 0);
    std::memcpy(memory, indices, sizeof(indices));
    ib->Unlock();
    device->SetIndices(ib);
    // Index 7 lies outside the declared 3 vertices. Start index 1 would read indices 1 to 3 of a
    // 3-entry buffer.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3DERR_INVALIDCALL);  // index 7
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 1, 1), D3DERR_INVALIDCALL);  // past the end

    IDirect3DSurface9* depth = nullptr;
    // The depth surface is taken out, then restored and its reference dropped, so the fixture's
    // frame keeps its depth buffer.
    device->GetDepthStencilSurface(&depth);
    device->SetDepthStencilSurface(nullptr);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    device->SetDepthStencilSurface(depth);
    depth->Release();

    // After all the refusals the same draw still succeeds, showing that none of them changed the
    // device's state.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    EXPECT_EQ(dev.Pixel(dev.Read(), 2, 2), kRed);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    // Draws are accepted only between BeginScene and EndScene.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);  // outside a scene
}

TEST(D3D9Creation, ResetResizesTheBackBufferAndRestoresDefaults)
{
    D3D9TestDevice dev;
    D3D9_REQUIRE_DEVICE(dev);
    // Cull is set away from its default so the test can tell that Reset restores the default
    // (CCW).
    dev.device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = 40;
    pp.BackBufferHeight = 30;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    // EnableAutoDepthStencil asks Reset for a new depth buffer. The Z clear succeeds below only if
    // it exists, and ZENABLE must then default to true.
    ASSERT_EQ(dev.device->Reset(&pp), D3D_OK);
    IDirect3DSwapChain9* chain = nullptr;
    // GetSwapChain and GetBackBuffer each add a reference, released at the end of the test.
    ASSERT_EQ(dev.device->GetSwapChain(0, &chain), D3D_OK);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 40u);
    EXPECT_EQ(desc.Height, 30u);
    DWORD cull = 0, zenable = 0;
    dev.device->GetRenderState(D3DRS_CULLMODE, &cull);
    dev.device->GetRenderState(D3DRS_ZENABLE, &zenable);
    EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW));
    EXPECT_EQ(zenable, static_cast<DWORD>(D3DZB_TRUE));
    EXPECT_EQ(dev.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kRed, 1.0f, 0), D3D_OK);
    back->Release();
    chain->Release();
}

TEST(D3D9Creation, EntryPointsAndBadParameters)
{
    EXPECT_NE(d3d9::GetEntryPoint("Direct3DCreate9Ex"), nullptr);
    // The entry point is switched back on right after the check, so later tests still find
    // Direct3DCreate9Ex.
    d3d9::SetEntryPointAvailable("Direct3DCreate9Ex", false);
    EXPECT_EQ(d3d9::GetEntryPoint("Direct3DCreate9Ex"), nullptr);
    d3d9::SetEntryPointAvailable("Direct3DCreate9Ex", true);
    EXPECT_EQ(d3d9::GetEntryPoint("CreateWindow"), nullptr);
    // A version other than D3D_SDK_VERSION gives no object.
    EXPECT_EQ(Direct3DCreate9(31), nullptr);

    IDirect3D9Ex* d3d = nullptr;
    ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &d3d), D3D_OK);
    D3DPRESENT_PARAMETERS pp = {};
    pp.Windowed = TRUE;
    IDirect3DDevice9Ex* device = nullptr;
    // A handle no window stands behind.
    HWND unknown = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7771));
    // The call must be refused and leave device null; it was set to nullptr beforehand, so a stray
    // write would show.
    EXPECT_EQ(d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, unknown, 0, &pp, nullptr, &device), D3DERR_INVALIDCALL);
    EXPECT_EQ(device, nullptr);
    d3d->Release();
}
