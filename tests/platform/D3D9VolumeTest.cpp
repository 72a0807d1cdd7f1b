// Volume textures of the device (creation rules, LockBox, upload, sampling
// through sampler3D) and texture units shared by textures of both kinds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "d3d9/D3D9ShaderData.h"
#include "support/D3D9TestDevice.h"

namespace {

// The position as it is.
const char* const kVolumeVertexBody = R"(
layout(location = 0) in vec4 a_position;
void main() { gl_Position = dx_ToGL(vec4(a_position.xyz, 1.0)); }
)";

// c0.w > 0.5: the 2D texture of unit 1 at its middle; else the volume of
// unit 0 at c0.xyz.
const char* const kVolumePixelBody = R"(
uniform sampler3D s0;
uniform sampler2D s1;
out vec4 o_color;
void main() { o_color = dx_PC[0].w > 0.5 ? texture(s1, vec2(0.5)) : texture(s0, dx_PC[0].xyz); }
)";

// A DXT1 block of one 5:6:5 colour.
void SolidDxt1(uint16_t colour, uint8_t block[8])
{
    // Both endpoints get the colour, low byte first, and all sixteen 2-bit indices are zero, so
    // every texel decodes to the first endpoint.
    block[0] = block[2] = static_cast<uint8_t>(colour);
    block[1] = block[3] = static_cast<uint8_t>(colour >> 8);
    std::memset(block + 4, 0, 4);
}

// The fixture binds a position-only full-screen quad and a program that samples either unit 0 as a
// volume or unit 1 as 2D, chosen by c0.w. SetUp also opens the scene.
class D3D9Volume : public ::testing::Test {
protected:
    void SetUp() override
    {
        D3D9_REQUIRE_DEVICE(dev);
        IDirect3DDevice9* d = dev.device;
        // No constant table is passed for either stage; the pixel body reads c0, s0 and s1 by
        // register.
        std::vector<uint8_t> vs = ShaderBlock(d3d9::kShaderStage_Vertex, kVolumeVertexBody);
        std::vector<uint8_t> ps = ShaderBlock(d3d9::kShaderStage_Pixel, kVolumePixelBody);
        ASSERT_EQ(d->CreateVertexShader(vs.data(), static_cast<UINT>(vs.size()), &vertexShader), D3D_OK);
        ASSERT_EQ(d->CreatePixelShader(ps.data(), static_cast<UINT>(ps.size()), &pixelShader), D3D_OK);
        // Positions only, 12 bytes a vertex, matching the stride given to SetStreamSource.
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
        ASSERT_EQ(d->CreateVertexDeclaration(elements, &declaration), D3D_OK);
        // Six vertices form two triangles over the whole of clip space.
        const float quad[18] = {-1, 1, 0, 1, 1, 0, -1, -1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0};
        ASSERT_EQ(d->CreateVertexBuffer(sizeof(quad), 0, 0, D3DPOOL_DEFAULT, &quadBuffer, nullptr), D3D_OK);
        void* memory = nullptr;
        ASSERT_EQ(quadBuffer->Lock(0, 0, &memory, 0), D3D_OK);
        std::memcpy(memory, quad, sizeof(quad));
        quadBuffer->Unlock();
        d->SetVertexShader(vertexShader);
        d->SetPixelShader(pixelShader);
        d->SetVertexDeclaration(declaration);
        d->SetStreamSource(0, quadBuffer, 0, 12);
        // With culling off, winding does not matter, and with depth testing off nothing can hide
        // the quad.
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_ZENABLE, FALSE);
        ASSERT_EQ(d->BeginScene(), D3D_OK);
    }
    void TearDown() override
    {
        if (dev.device) {
            // Ends the scene SetUp began, then unbinds the three units the tests use before the
            // objects are released.
            dev.device->EndScene();
            for (DWORD sampler = 0; sampler < 3; ++sampler)
                dev.device->SetTexture(sampler, nullptr);
            dev.device->SetVertexShader(nullptr);
            dev.device->SetPixelShader(nullptr);
        }
        for (IUnknownD3D9* object : std::initializer_list<IUnknownD3D9*>{vertexShader, pixelShader, declaration,
                                                                           quadBuffer})
            if (object)
                object->Release();
    }

    // Draws the quad sampling the volume at (u, v, w), or unit 1's 2D
    // texture; the pixel in the middle.
    D3DCOLOR Sample(float u, float v, float w, bool flat = false)
    {
        // A w of 1 samples unit 1's 2D texture at its middle; a w of 0 samples the volume at
        // c0.xyz.
        const float c0[4] = {u, v, w, flat ? 1.0f : 0.0f};
        dev.device->SetPixelShaderConstantF(0, c0, 1);
        // The quad fills the target, so the centre pixel carries the one texel sampled.
        EXPECT_EQ(dev.device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
        std::vector<D3DCOLOR> pixels = dev.Read();
        return dev.Pixel(pixels, dev.width / 2, dev.height / 2);
    }

    // A default-pool volume filled through a system-memory one whose slices
    // are the given ARGB colours (each slice one colour).
    IDirect3DVolumeTexture9* SlicedVolume(UINT size, const std::vector<D3DCOLOR>& slices)
    {
        IDirect3DDevice9* d = dev.device;
        // One slice per colour, and a single level.
        const UINT depth = static_cast<UINT>(slices.size());
        IDirect3DVolumeTexture9* system = nullptr;
        IDirect3DVolumeTexture9* volume = nullptr;
        EXPECT_EQ(d->CreateVolumeTexture(size, size, depth, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr),
                  D3D_OK);
        EXPECT_EQ(d->CreateVolumeTexture(size, size, depth, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &volume, nullptr),
                  D3D_OK);
        // If either creation failed, volume comes back unfilled, possibly null.
        if (!system || !volume)
            return volume;
        D3DLOCKED_BOX box;
        EXPECT_EQ(system->LockBox(0, &box, nullptr, 0), D3D_OK);
        // The loop below relies on these tight pitches: size × 4 bytes a row and size² × 4 a
        // slice, for example 16 and 64 for size 4.
        EXPECT_EQ(box.RowPitch, static_cast<INT>(size * 4));
        EXPECT_EQ(box.SlicePitch, static_cast<INT>(size * size * 4));
        // Texel (x, y, z) sits at z × SlicePitch + y × RowPitch + x × 4.
        for (UINT z = 0; z < depth; ++z)
            for (UINT y = 0; y < size; ++y)
                for (UINT x = 0; x < size; ++x)
                    std::memcpy(static_cast<uint8_t*>(box.pBits) + z * box.SlicePitch + y * box.RowPitch + x * 4,
                                &slices[z], 4);
        EXPECT_EQ(system->UnlockBox(0), D3D_OK);
        // The upload happens after the unlock. The system copy is then released and the default
        // volume kept.
        EXPECT_EQ(d->UpdateTexture(system, volume), D3D_OK);
        system->Release();
        return volume;
    }

    D3D9TestDevice dev;
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* pixelShader = nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    IDirect3DVertexBuffer9* quadBuffer = nullptr;
};

}  // namespace

TEST_F(D3D9Volume, CreationAndLocksFollowTheVolumeRules)
{
    IDirect3DDevice9* d = dev.device;
    struct Case {
        const char* name;
        UINT width, height, depth, levels;
        DWORD usage;
        D3DFORMAT format;
        D3DPOOL pool;
        HRESULT result;
        DWORD levelCount;
    };
    // Levels 0 asks for a full chain: a depth of 16 halves to 8, 4, 2 and 1, giving 5 levels. A
    // 4×4×4 volume has only 3 levels (4, 2, 1), so asking for 4 is refused. A width of 6 is not a
    // whole number of 4-wide DXT1 blocks, and 2048³ texels at 8 bytes each come to 64 GiB.
    const Case cases[] = {
        {"full chain", 8, 4, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3D_OK, 5},
        {"one level", 4, 4, 4, 1, 0, D3DFMT_L8, D3DPOOL_SYSTEMMEM, D3D_OK, 1},
        {"dxt whole blocks", 8, 8, 3, 1, 0, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM, D3D_OK, 1},
        {"dxt part blocks", 6, 8, 3, 1, 0, D3DFMT_DXT1, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL, 0},
        {"no depth", 4, 4, 0, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL, 0},
        {"too deep", 4, 4, 4096, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL, 0},
        {"beyond 4 GiB", 2048, 2048, 2048, 1, 0, D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL, 0},
        {"too many levels", 4, 4, 4, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL, 0},
        {"render target", 4, 4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL, 0},
        {"depth format", 4, 4, 4, 1, 0, D3DFMT_D24S8, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL, 0},
        {"managed pool", 4, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts non-null, so the test can see a failing call write null to the out pointer.
        IDirect3DVolumeTexture9* volume = reinterpret_cast<IDirect3DVolumeTexture9*>(1);
        EXPECT_EQ(d->CreateVolumeTexture(c.width, c.height, c.depth, c.levels, c.usage, c.format, c.pool, &volume,
                                         nullptr),
                  c.result);
        // Failing cases stop here; the level count is only checked on created volumes.
        if (c.result != D3D_OK) {
            EXPECT_EQ(volume, nullptr);
            continue;
        }
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(volume->GetType(), D3DRTYPE_VOLUMETEXTURE);
        EXPECT_EQ(volume->GetLevelCount(), c.levelCount);
        volume->Release();
    }

    // Boxes: whole blocks inside the level; pitches of the whole level; one
    // lock at a time; default-pool volumes are not locked.
    IDirect3DVolumeTexture9* dxt = nullptr;
    ASSERT_EQ(d->CreateVolumeTexture(8, 8, 3, 1, 0, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM, &dxt, nullptr), D3D_OK);
    D3DLOCKED_BOX whole;
    // An 8-wide DXT1 level holds 2 blocks of 8 bytes in a row, so RowPitch is 16, and 2 block rows
    // make SlicePitch 32.
    ASSERT_EQ(dxt->LockBox(0, &whole, nullptr, 0), D3D_OK);
    EXPECT_EQ(whole.RowPitch, 16);
    EXPECT_EQ(whole.SlicePitch, 32);
    D3DLOCKED_BOX again;
    // A second lock of a level that is already locked is refused, and so is an unlock with no lock
    // held.
    EXPECT_EQ(dxt->LockBox(0, &again, nullptr, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(dxt->UnlockBox(0), D3D_OK);
    EXPECT_EQ(dxt->UnlockBox(0), D3DERR_INVALIDCALL);
    struct BoxCase {
        D3DBOX box;
        HRESULT result;
        ptrdiff_t offset;
    };
    // In {4, 4, 8, 8, 2, 3}, slice 2 adds 2 × 32 bytes, block row 1 adds 16 and block column 1
    // adds 8, giving byte 88.
    const BoxCase boxes[] = {
        {{4, 4, 8, 8, 2, 3}, D3D_OK, 2 * 32 + 16 + 8},
        {{0, 0, 8, 8, 0, 3}, D3D_OK, 0},
        {{2, 0, 8, 8, 0, 1}, D3DERR_INVALIDCALL, 0},   // not on a block
        {{0, 0, 8, 8, 2, 4}, D3DERR_INVALIDCALL, 0},   // past the last slice
        {{0, 0, 12, 8, 0, 1}, D3DERR_INVALIDCALL, 0},  // past the right edge
        {{0, 0, 8, 8, 1, 1}, D3DERR_INVALIDCALL, 0},   // empty
    };
    for (const BoxCase& b : boxes) {
        D3DLOCKED_BOX part;
        EXPECT_EQ(dxt->LockBox(0, &part, &b.box, 0), b.result) << b.box.Left << " " << b.box.Front;
        if (b.result != D3D_OK)
            continue;
        // The box lock's pointer is measured from the whole-level pointer of the first lock.
        EXPECT_EQ(static_cast<uint8_t*>(part.pBits) - static_cast<uint8_t*>(whole.pBits), b.offset);
        dxt->UnlockBox(0);
    }
    // Level 1 does not exist on a one-level volume.
    EXPECT_EQ(dxt->LockBox(1, &whole, nullptr, 0), D3DERR_INVALIDCALL);
    IDirect3DVolumeTexture9* gpu = nullptr;
    ASSERT_EQ(d->CreateVolumeTexture(8, 8, 3, 1, 0, D3DFMT_DXT1, D3DPOOL_DEFAULT, &gpu, nullptr), D3D_OK);
    // A default-pool volume is refused a lock even at a valid level.
    EXPECT_EQ(gpu->LockBox(0, &whole, nullptr, 0), D3DERR_INVALIDCALL);

    // Uploads go between textures of one kind, size and format only.
    IDirect3DTexture9* flat = nullptr;
    IDirect3DVolumeTexture9* deeper = nullptr;
    ASSERT_EQ(d->CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_DEFAULT, &flat, nullptr), D3D_OK);
    ASSERT_EQ(d->CreateVolumeTexture(8, 8, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_DEFAULT, &deeper, nullptr), D3D_OK);
    // dxt is 8×8×3. A 2D texture differs from it in kind and the 8×8×4 volume in depth, while gpu
    // matches it in kind, size and format.
    EXPECT_EQ(d->UpdateTexture(dxt, flat), D3DERR_INVALIDCALL);
    EXPECT_EQ(d->UpdateTexture(dxt, deeper), D3DERR_INVALIDCALL);
    EXPECT_EQ(d->UpdateTexture(dxt, gpu), D3D_OK);
    for (IUnknownD3D9* object : std::initializer_list<IUnknownD3D9*>{dxt, gpu, flat, deeper})
        object->Release();
}

TEST_F(D3D9Volume, SlicesAreSampledInThreeDimensions)
{
    IDirect3DDevice9* d = dev.device;
    // A 4×4×4 volume with four slices, one colour each, uploaded to the default pool.
    IDirect3DVolumeTexture9* volume = SlicedVolume(4, {kRed, kGreen, kBlue, kWhite});
    ASSERT_NE(volume, nullptr);
    ASSERT_EQ(d->SetTexture(0, volume), D3D_OK);
    // The loop leaves D3DSAMP_ADDRESSW at WRAP for the checks that follow.
    for (DWORD address : {D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP})
        d->SetSamplerState(0, D3DSAMP_ADDRESSW, address);
    const D3DCOLOR expected[4] = {kRed, kGreen, kBlue, kWhite};
    // (z + 0.5) / 4 gives the slice centres 0.125, 0.375, 0.625 and 0.875, away from any boundary
    // between two colours.
    for (int z = 0; z < 4; ++z)
        EXPECT_EQ(Sample(0.5f, 0.5f, (z + 0.5f) / 4.0f), expected[z]) << "slice " << z;
    // Addressing in depth follows D3DSAMP_ADDRESSW: past the last slice it
    // wraps to the first, or stays on the last when clamped.
    EXPECT_EQ(Sample(0.5f, 0.5f, 1.125f), kRed);
    d->SetSamplerState(0, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
    // Clamped, 1.125 is held at the last slice.
    EXPECT_EQ(Sample(0.5f, 0.5f, 1.125f), kWhite);

    // DXT1 volumes are stored decoded, slice by slice.
    IDirect3DVolumeTexture9* system = nullptr;
    IDirect3DVolumeTexture9* dxt = nullptr;
    // A 4×4×2 DXT1 volume holds one block per slice, so the second block starts one SlicePitch in.
    ASSERT_EQ(d->CreateVolumeTexture(4, 4, 2, 1, 0, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM, &system, nullptr), D3D_OK);
    ASSERT_EQ(d->CreateVolumeTexture(4, 4, 2, 1, 0, D3DFMT_DXT1, D3DPOOL_DEFAULT, &dxt, nullptr), D3D_OK);
    D3DLOCKED_BOX box;
    ASSERT_EQ(system->LockBox(0, &box, nullptr, 0), D3D_OK);
    SolidDxt1(0x07E0, static_cast<uint8_t*>(box.pBits));                   // green
    SolidDxt1(0x001F, static_cast<uint8_t*>(box.pBits) + box.SlicePitch);  // blue
    system->UnlockBox(0);
    ASSERT_EQ(d->UpdateTexture(system, dxt), D3D_OK);
    ASSERT_EQ(d->SetTexture(0, dxt), D3D_OK);
    // A w of 0.25 or 0.75 is the centre of one of the two slices.
    EXPECT_EQ(Sample(0.5f, 0.5f, 0.25f), kGreen);
    EXPECT_EQ(Sample(0.5f, 0.5f, 0.75f), kBlue);
    for (IUnknownD3D9* object : std::initializer_list<IUnknownD3D9*>{volume, system, dxt})
        object->Release();
}

TEST_F(D3D9Volume, UnitsKeepTheirTexturesWhileOthersAreCreatedAndFilled)
{
    // A texture made or filled on first use must not disturb the texture
    // another unit holds: unit 1 keeps showing red while unit 0 gets new
    // volumes, and a unit that goes from a volume to a 2D texture and back
    // reads the right one each time.
    IDirect3DDevice9* d = dev.device;
    // Makes a 2×2 default-pool texture of one colour through a system-memory copy. The four texels
    // are written as one 16-byte run from pBits.
    auto flatTexture = [&](D3DCOLOR colour) {
        IDirect3DTexture9* system = nullptr;
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(d->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr), D3D_OK);
        EXPECT_EQ(d->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(system->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (int i = 0; i < 4; ++i)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + i * 4, &colour, 4);
        system->UnlockRect(0);
        EXPECT_EQ(d->UpdateTexture(system, texture), D3D_OK);
        system->Release();
        return texture;
    };
    IDirect3DTexture9* red = flatTexture(kRed);
    // A 2×2×2 volume, every texel green.
    IDirect3DVolumeTexture9* green = SlicedVolume(2, {kGreen, kGreen});
    ASSERT_EQ(d->SetTexture(0, green), D3D_OK);
    ASSERT_EQ(d->SetTexture(1, red), D3D_OK);
    // With flat set, unit 1's 2D texture is read at its middle, whatever the coordinates.
    EXPECT_EQ(Sample(0, 0, 0, true), kRed);
    EXPECT_EQ(Sample(0.5f, 0.5f, 0.5f), kGreen);
    for (D3DCOLOR colour : {kBlue, kWhite}) {
        // A new 2D texture on a unit the program does not read, and a new
        // volume on unit 0: both are made and filled during the draw.
        IDirect3DTexture9* freshFlat = flatTexture(colour);
        IDirect3DVolumeTexture9* fresh = SlicedVolume(2, {colour, colour});
        // Unit 2 is bound, but kVolumePixelBody samples only s0 and s1.
        ASSERT_EQ(d->SetTexture(2, freshFlat), D3D_OK);
        EXPECT_EQ(Sample(0, 0, 0, true), kRed);
        ASSERT_EQ(d->SetTexture(0, fresh), D3D_OK);
        // Replacing unit 0's volume must leave the red on unit 1 as it was.
        EXPECT_EQ(Sample(0, 0, 0, true), kRed);
        EXPECT_EQ(Sample(0.5f, 0.5f, 0.5f), colour);
        // Unbound before the release, so the next round starts with unit 2 empty.
        d->SetTexture(2, nullptr);
        freshFlat->Release();
        fresh->Release();
    }

    // Unit 1 with a volume, then with a 2D texture again.
    IDirect3DTexture9* blue = flatTexture(kBlue);
    ASSERT_EQ(d->SetTexture(0, green), D3D_OK);
    // Unit 1 holds a volume while the check samples unit 0's volume.
    ASSERT_EQ(d->SetTexture(1, green), D3D_OK);
    EXPECT_EQ(Sample(0.5f, 0.5f, 0.5f), kGreen);
    ASSERT_EQ(d->SetTexture(1, blue), D3D_OK);
    // After holding a volume, unit 1 must read its 2D texture again.
    EXPECT_EQ(Sample(0, 0, 0, true), kBlue);
    for (IUnknownD3D9* object : std::initializer_list<IUnknownD3D9*>{red, green, blue})
        object->Release();
}

TEST_F(D3D9Volume, UpdatesSendOnlyTheLockedBox)
{
    // Red throughout, then blue in the source without marking it dirty; a
    // locked box sends its texels alone.
    IDirect3DDevice9* d = dev.device;
    IDirect3DVolumeTexture9* system = nullptr;
    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(d->CreateVolumeTexture(4, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr), D3D_OK);
    ASSERT_EQ(d->CreateVolumeTexture(4, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &volume, nullptr), D3D_OK);
    // Writes all 64 texels as one run from pBits, relying on tight pitches of 16 bytes a row and
    // 64 a slice.
    const auto fill = [&](D3DCOLOR colour, DWORD flags) {
        D3DLOCKED_BOX box;
        ASSERT_EQ(system->LockBox(0, &box, nullptr, flags), D3D_OK);
        for (int i = 0; i < 64; ++i)
            std::memcpy(static_cast<uint8_t*>(box.pBits) + i * 4, &colour, 4);
        system->UnlockBox(0);
    };
    fill(kRed, 0);
    ASSERT_EQ(d->UpdateTexture(system, volume), D3D_OK);
    ASSERT_EQ(d->SetTexture(0, volume), D3D_OK);
    EXPECT_EQ(Sample(0.5f, 0.5f, 0.5f), kRed);
    // D3DLOCK_NO_DIRTY_UPDATE writes blue everywhere in the source without marking any region
    // dirty.
    fill(kBlue, D3DLOCK_NO_DIRTY_UPDATE);
    // The box spans x 2 to 3, y 0 to 1 and z 1 to 2: 8 of the 64 texels.
    const D3DBOX sent = {2, 0, 4, 2, 1, 3};
    D3DLOCKED_BOX locked;
    // Locking without the flag marks only this box dirty; no texels are written.
    ASSERT_EQ(system->LockBox(0, &locked, &sent, 0), D3D_OK);
    system->UnlockBox(0);
    ASSERT_EQ(d->UpdateTexture(system, volume), D3D_OK);
    for (UINT z = 0; z < 4; ++z)
        for (UINT y = 0; y < 4; ++y)
            for (UINT x = 0; x < 4; ++x) {
                // Each texel centre (x + 0.5) / 4 is sampled, and only the 8 inside the box should
                // be blue.
                const bool inside = x >= sent.Left && x < sent.Right && y >= sent.Top && y < sent.Bottom &&
                                    z >= sent.Front && z < sent.Back;
                EXPECT_EQ(Sample((x + 0.5f) / 4, (y + 0.5f) / 4, (z + 0.5f) / 4), inside ? kBlue : kRed)
                    << x << "," << y << "," << z;
            }

    // DXT1 volumes are decoded on upload: the box's blocks alone.
    IDirect3DVolumeTexture9* dxtSystem = nullptr;
    IDirect3DVolumeTexture9* dxt = nullptr;
    ASSERT_EQ(d->CreateVolumeTexture(8, 8, 2, 1, 0, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM, &dxtSystem, nullptr), D3D_OK);
    ASSERT_EQ(d->CreateVolumeTexture(8, 8, 2, 1, 0, D3DFMT_DXT1, D3DPOOL_DEFAULT, &dxt, nullptr), D3D_OK);
    // An 8×8×2 DXT1 volume is 2×2 blocks per slice, 8 blocks of 8 bytes in all, laid end to end by
    // pitches of 16 and 32.
    const auto fillDxt = [&](uint16_t colour, DWORD flags) {
        D3DLOCKED_BOX box;
        ASSERT_EQ(dxtSystem->LockBox(0, &box, nullptr, flags), D3D_OK);
        for (int block = 0; block < 8; ++block)
            SolidDxt1(colour, static_cast<uint8_t*>(box.pBits) + block * 8);
        dxtSystem->UnlockBox(0);
    };
    fillDxt(0x07E0, 0);  // green
    ASSERT_EQ(d->UpdateTexture(dxtSystem, dxt), D3D_OK);
    ASSERT_EQ(d->SetTexture(0, dxt), D3D_OK);
    EXPECT_EQ(Sample(0.5f, 0.5f, 0.5f), kGreen);
    fillDxt(0x001F, D3DLOCK_NO_DIRTY_UPDATE);  // blue
    // The lower-right block of slice 1: texels 4 to 7 in x and y.
    const D3DBOX block = {4, 4, 8, 8, 1, 2};
    ASSERT_EQ(dxtSystem->LockBox(0, &locked, &block, 0), D3D_OK);
    dxtSystem->UnlockBox(0);
    ASSERT_EQ(d->UpdateTexture(dxtSystem, dxt), D3D_OK);
    // (0.75, 0.75, 0.75) lies inside that block.
    EXPECT_EQ(Sample(0.75f, 0.75f, 0.75f), kBlue);
    // Each point lies outside the block in at least one coordinate, in another block of slice 1 or
    // in slice 0.
    const float untouched[3][3] = {{0.25f, 0.25f, 0.75f}, {0.75f, 0.25f, 0.75f}, {0.75f, 0.75f, 0.25f}};
    for (const float* at : untouched)
        EXPECT_EQ(Sample(at[0], at[1], at[2]), kGreen) << at[0] << "," << at[1] << "," << at[2];
    for (IUnknownD3D9* object : std::initializer_list<IUnknownD3D9*>{system, volume, dxtSystem, dxt})
        object->Release();
}
