/*
 * Checks the d3d9 DXT decoder directly and through a device that draws DXT1 textures. The first
 * tests call DecodeDxt1Block, DecodeDxt5Block and DecodeDxt and compare the results with
 * hand-built palettes, block placement, edge-block cropping and the refusal of unusable input. The
 * later tests draw a 6x6 DXT1 texture over a 64x48 back buffer with a full-screen quad. They do it
 * once with compressed textures stored as they are and once with
 * SetCompressedTexturesAllowed(false), then compare the pixels at texel centres.
 * CompressedTexturesOff turns that global setting off for a scope, and the tests construct it
 * before the device.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "../../platform/d3d9/src/D3D9DxtDecode.h"
#include "support/D3D9TestDevice.h"

namespace {

// Four bytes in r, g, b, a order, so a decoder writing through &texels[0].r and a four-byte memcpy
// from DecodeDxt output both fill one Rgba per texel.
struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// The int casts make gtest print mismatched texels as numbers, because uint8_t would otherwise
// print as characters.
std::ostream& operator<<(std::ostream& out, const Rgba& c)
{
    return out << '(' << int(c.r) << ',' << int(c.g) << ',' << int(c.b) << ',' << int(c.a) << ')';
}

// Texel i of a block takes palette entry kColumns[i] / kRows[i].
const std::array<int, 16> kColumns = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
// Texel i sits at column i % 4 and row i / 4, so kColumns gives each column one palette entry and
// kRows gives each row one.
const std::array<int, 16> kRows = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
// Colour index bytes giving those layouts.
#define COLUMN_INDICES 0xE4, 0xE4, 0xE4, 0xE4
#define ROW_INDICES 0x00, 0x55, 0xAA, 0xFF
// 3-bit alpha indices 0..7, 0..7: texel i takes alpha entry i % 8.
#define ALPHA_INDICES 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA

// One decode case: the raw block, the four colours it should yield, which entry each texel takes
// and, for DXT5 only, the eight alphas. The DXT1 cases leave alphas zeroed, and the test never
// reads them.
struct BlockCase {
    const char* name;
    D3DFORMAT format;
    std::vector<uint8_t> block;
    std::array<Rgba, 4> palette;
    std::array<int, 16> layout;
    std::array<uint8_t, 8> alphas;  // DXT5: alpha of texel i is alphas[i % 8]
};

// Any format other than DXT1 goes to the DXT5 decoder.
std::vector<Rgba> DecodeBlock(const BlockCase& c)
{
    // Sixteen texels of one 4x4 block, stored row by row as kRows assumes.
    std::vector<Rgba> texels(16);
    if (c.format == D3DFMT_DXT1)
        d3d9::DecodeDxt1Block(c.block.data(), &texels[0].r);
    else
        d3d9::DecodeDxt5Block(c.block.data(), &texels[0].r);
    return texels;
}

}  // namespace

// Each texel must equal palette[layout[i]]. For DXT5 the expected alpha is then replaced by
// alphas[i % 8], so a palette's own alpha only counts for DXT1.
TEST(D3D9Dxt, BlocksDecodeToTheirPalettes)
{
    // clear is transparent black, the fourth entry of three-colour DXT1 blocks. The thirds follow
    // the endpoints: two thirds red and one third blue give 255 * 2 / 3 = 170 red and 85 blue.
    const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255}, clear{0, 0, 0, 0};
    const BlockCase cases[] = {
        // Colour 0 above colour 1: four opaque colours, thirds between them.
        {"opaque four colours", D3DFMT_DXT1, {0x00, 0xF8, 0x1F, 0x00, COLUMN_INDICES},
         {red, blue, Rgba{170, 0, 85, 255}, Rgba{85, 0, 170, 255}}, kColumns, {}},
        // 565 endpoints widen by repeating their top bits.
        {"widened endpoints", D3DFMT_DXT1, {0xFF, 0xFF, 0x10, 0x84, ROW_INDICES},
         {Rgba{255, 255, 255, 255}, Rgba{132, 130, 132, 255}, Rgba{214, 213, 214, 255}, Rgba{173, 172, 173, 255}},
         kRows, {}},
        // Colour 0 not above colour 1: three colours and transparent black.
        {"three colours and transparent", D3DFMT_DXT1, {0x00, 0x80, 0x10, 0x84, COLUMN_INDICES},
         {Rgba{132, 0, 0, 255}, Rgba{132, 130, 132, 255}, Rgba{132, 65, 66, 255}, clear}, kColumns, {}},
        {"equal colours are three-colour", D3DFMT_DXT1, {0xE0, 0x07, 0xE0, 0x07, ROW_INDICES},
         {Rgba{0, 255, 0, 255}, Rgba{0, 255, 0, 255}, Rgba{0, 255, 0, 255}, clear}, kRows, {}},
        // DXT5: colour block always has four colours; alpha 0 above alpha 1
        // gives six interpolated alphas.
        {"eight alphas", D3DFMT_DXT5, {200, 60, ALPHA_INDICES, 0x1F, 0x00, 0x00, 0xF8, ROW_INDICES},
         {blue, red, Rgba{85, 0, 170, 0}, Rgba{170, 0, 85, 0}}, kRows, {200, 60, 180, 160, 140, 120, 100, 80}},
        // Alpha 0 not above alpha 1: four interpolated alphas, then 0 and 255.
        {"six alphas", D3DFMT_DXT5, {40, 240, ALPHA_INDICES, 0x00, 0xF8, 0x1F, 0x00, COLUMN_INDICES},
         {red, blue, Rgba{170, 0, 85, 0}, Rgba{85, 0, 170, 0}}, kColumns, {40, 240, 80, 120, 160, 200, 0, 255}},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Rgba> texels = DecodeBlock(c);
        for (int i = 0; i < 16; ++i) {
            Rgba want = c.palette[c.layout[i]];
            if (c.format == D3DFMT_DXT5)
                want.a = c.alphas[i % 8];
            EXPECT_EQ(texels[i], want) << "texel " << i;
        }
    }
}

// Every block is solid and tells itself apart by its blue value, plus its alpha for DXT5. Each
// pixel must come from block (y / 4) * across + x / 4, and sizes that are not multiples of four
// check that edge blocks are cropped.
TEST(D3D9Dxt, ImagesPlaceBlocksAndCropEdgeBlocks)
{
    // Block k of an image is solid: colour 0 = k + 1 (blue channel), index 0.
    struct ImageCase {
        D3DFORMAT format;
        UINT width, height;
    };
    const ImageCase cases[] = {
        {D3DFMT_DXT1, 4, 4}, {D3DFMT_DXT1, 5, 3}, {D3DFMT_DXT1, 1, 1},  {D3DFMT_DXT1, 2, 2},
        {D3DFMT_DXT1, 4, 6}, {D3DFMT_DXT5, 9, 5}, {D3DFMT_DXT5, 3, 10}, {D3DFMT_DXT5, 8, 8},
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.format == D3DFMT_DXT1 ? "DXT1 " : "DXT5 ") << c.width << "x" << c.height);
        size_t blockBytes = d3d9::DxtBlockBytes(c.format);
        // Round up to whole blocks: 5x3 needs 2 across and 1 down, and 9x5 needs 3 by 2.
        UINT across = (c.width + 3) / 4, down = (c.height + 3) / 4;
        // Zero-filled, so every index is 0 and colour 1 is black.
        std::vector<uint8_t> blocks(across * down * blockBytes, 0);
        for (UINT k = 0; k < across * down; ++k) {
            uint8_t* block = &blocks[k * blockBytes];
            if (c.format == D3DFMT_DXT5) {
                // A DXT5 block starts with its 8-byte alpha part, where byte 0 is alpha 0. The
                // colour part follows it.
                block[0] = static_cast<uint8_t>(100 + k);  // alpha 0, index 0 everywhere
                block += 8;
            }
            block[0] = static_cast<uint8_t>(k + 1);  // blue of colour 0; colour 1 is black
        }
        // A guard after the image catches writes past it.
        std::vector<uint8_t> out(c.width * c.height * 4 + 16, 0xCD);
        ASSERT_TRUE(d3d9::DecodeDxt(c.format, blocks.data(), blocks.size(), c.width, c.height, out.data()));
        for (UINT y = 0; y < c.height; ++y) {
            for (UINT x = 0; x < c.width; ++x) {
                UINT k = (y / 4) * across + x / 4;
                UINT blue5 = k + 1;
                // The 5-bit blue widens by shifting left 3 and repeating its top bits: k = 0 gives
                // 1 << 3 | 0 = 8, and k = 5 gives 6 << 3 | 1 = 49.
                Rgba want{0, 0, static_cast<uint8_t>((blue5 << 3) | (blue5 >> 2)),
                          static_cast<uint8_t>(c.format == D3DFMT_DXT5 ? 100 + k : 255)};
                Rgba got;
                std::memcpy(&got, &out[(y * c.width + x) * 4], 4);
                ASSERT_EQ(got, want) << "texel " << x << "," << y;
            }
        }
        // Only the guard bytes after the image are checked here.
        for (size_t i = c.width * c.height * 4; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xCD) << "written past the image";
    }
}

// No refused call may touch out. The last call succeeds with the same four blocks at 8x8, so the
// refusals come from size, format, zero width and null input, not from the block bytes.
TEST(D3D9Dxt, ShortOrForeignInputIsRefusedUntouched)
{
    std::vector<uint8_t> blocks(4 * 8, 0x11);  // four DXT1 blocks: 8x8 pixels
    // Sized for 9x8, the largest size requested, so no call can write past it.
    std::vector<uint8_t> out(9 * 8 * 4, 0xCD);
    // At 9x8 the image spans 3 blocks across and 2 down, so it needs 48 bytes, and only 32 are
    // given.
    EXPECT_FALSE(d3d9::DecodeDxt(D3DFMT_DXT1, blocks.data(), blocks.size(), 9, 8, out.data()));  // needs six
    EXPECT_FALSE(d3d9::DecodeDxt(D3DFMT_DXT5, blocks.data(), blocks.size(), 8, 8, out.data()));  // needs 64 bytes
    EXPECT_FALSE(d3d9::DecodeDxt(D3DFMT_A8R8G8B8, blocks.data(), blocks.size(), 4, 4, out.data()));
    EXPECT_FALSE(d3d9::DecodeDxt(D3DFMT_DXT1, blocks.data(), blocks.size(), 0, 4, out.data()));
    EXPECT_FALSE(d3d9::DecodeDxt(D3DFMT_DXT1, nullptr, 0, 4, 4, out.data()));
    for (uint8_t byte : out)
        ASSERT_EQ(byte, 0xCD);
    EXPECT_TRUE(d3d9::DecodeDxt(D3DFMT_DXT1, blocks.data(), blocks.size(), 8, 8, out.data()));
}

namespace {

// A 6x6 DXT1 texture: four different blocks, the right and bottom ones cut
// to two columns / rows.
const uint8_t kTexture6x6[4][8] = {
    {0x00, 0xF8, 0x1F, 0x00, COLUMN_INDICES},  // red, blue and the thirds between
    {0x00, 0x80, 0x10, 0x84, ROW_INDICES},     // three colours, bottom row transparent
    {0xE0, 0x07, 0xE0, 0x07, COLUMN_INDICES},  // green, right column transparent
    {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // white
};

// A full-screen quad of positions and texture coordinates.
struct PosUv {
    // Position followed by texture coordinate, 20 bytes per vertex, matching offsets 0 and 12 in
    // elements and the stream stride sizeof(PosUv).
    float x, y, z, u, v;
};
// Two triangles span clip space from -1 to 1. v is 0 at the top and 1 at the bottom, so texel row
// 0 lands at the top of the target.
const PosUv quad[6] = {{-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0},  {-1, -1, 0, 0, 1},
                       {1, 1, 0, 1, 0},  {1, -1, 0, 1, 1}, {-1, -1, 0, 0, 1}};
const D3DVERTEXELEMENT9 elements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};

// Draws the texture over the whole back buffer of a new device and reads it.
std::vector<D3DCOLOR> DrawDxt1Texture(D3D9TestDevice& dev)
{
    // Each step runs only while ok holds, so the first failure skips the rest. Whatever was
    // created is still released, and the result is then empty.
    IDirect3DDevice9* device = dev.device;
    IDirect3DTexture9* system = nullptr;
    IDirect3DTexture9* texture = nullptr;
    IDirect3DVertexBuffer9* buffer = nullptr;
    IDirect3DVertexDeclaration9* decl = nullptr;
    std::vector<D3DCOLOR> pixels;
    D3DLOCKED_RECT locked;
    void* memory = nullptr;
    bool ok = device->CreateTexture(6, 6, 1, 0, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM, &system, nullptr) == D3D_OK &&
              device->CreateTexture(6, 6, 1, 0, D3DFMT_DXT1, D3DPOOL_DEFAULT, &texture, nullptr) == D3D_OK &&
              system->LockRect(0, &locked, nullptr, 0) == D3D_OK;
    // Each pitch row of a DXT1 surface holds one row of blocks. Sixteen bytes is two 8-byte
    // blocks: kTexture6x6[0] and [1], then [2] and [3].
    if (ok) {
        // Two rows of two blocks.
        for (int row = 0; row < 2; ++row)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + row * locked.Pitch, kTexture6x6[row * 2], 16);
        system->UnlockRect(0);
        // The whole-level lock without flags left the system-memory texture dirty, so the update
        // sends all of it.
        ok = device->UpdateTexture(system, texture) == D3D_OK &&
             device->CreateVertexBuffer(sizeof(quad), D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &buffer, nullptr) ==
                 D3D_OK &&
             buffer->Lock(0, 0, &memory, 0) == D3D_OK;
    }
    if (ok) {
        std::memcpy(memory, quad, sizeof(quad));
        buffer->Unlock();
        ok = device->CreateVertexDeclaration(elements, &decl) == D3D_OK;
    }
    if (ok) {
        device->SetVertexShaderConstantF(0, kIdentityMatrix, 4);
        device->SetVertexDeclaration(decl);
        // Culling is off, so the winding of the quad's triangles does not matter.
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetStreamSource(0, buffer, 0, sizeof(PosUv));
        device->SetTexture(0, texture);
        ok = device->BeginScene() == D3D_OK &&
             device->Clear(0, nullptr, D3DCLEAR_TARGET, kClearColour, 1.0f, 0) == D3D_OK &&
             device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2) == D3D_OK;
        // The texture is unbound before the objects are released at the end.
        device->SetTexture(0, nullptr);
        device->EndScene();
    }
    if (ok)
        pixels = dev.Read();
    EXPECT_TRUE(ok) << "drawing the DXT1 texture failed";
    for (IUnknownD3D9* object : std::initializer_list<IUnknownD3D9*>{system, texture, buffer, decl})
        if (object)
            object->Release();
    return pixels;
}

// Turns compressed textures off for its lifetime and back on when it goes away, even if an
// assertion leaves the test early.
struct CompressedTexturesOff {
    CompressedTexturesOff() { d3d9::SetCompressedTexturesAllowed(false); }
    ~CompressedTexturesOff() { d3d9::SetCompressedTexturesAllowed(true); }
};

}  // namespace

// The same texture is drawn on two devices, stored compressed and decoded, and every pixel must
// agree as ColourNear with tolerance 1. Then the texel centres are checked against the colours the
// blocks decode to.
TEST(D3D9Dxt, DecodedUploadDrawsLikeTheCompressedTexture)
{
    std::vector<D3DCOLOR> compressed, decoded;
    {
        D3D9TestDevice dev;
        D3D9_REQUIRE_DEVICE(dev);
        compressed = DrawDxt1Texture(dev);
    }
    {
        CompressedTexturesOff off;
        D3D9TestDevice dev;
        D3D9_REQUIRE_DEVICE(dev);
        decoded = DrawDxt1Texture(dev);
    }
    // The test device's back buffer is 64x48.
    ASSERT_EQ(decoded.size(), 64u * 48u);
    ASSERT_EQ(compressed.size(), decoded.size());
    for (size_t i = 0; i < decoded.size(); ++i)
        ASSERT_TRUE(ColourNear(decoded[i], compressed[i], 1))
            << "pixel " << i % 64 << "," << i / 64 << ": " << std::hex << decoded[i] << " vs " << compressed[i];
    // Texel centres of the 6x6 texture on the 64x48 target.
    struct Expect {
        int tx, ty;
        D3DCOLOR colour;
    };
    const Expect expected[] = {
        {0, 0, D3DCOLOR_ARGB(255, 255, 0, 0)},   {1, 3, D3DCOLOR_ARGB(255, 0, 0, 255)},
        {2, 1, D3DCOLOR_ARGB(255, 170, 0, 85)},  {3, 2, D3DCOLOR_ARGB(255, 85, 0, 170)},
        {4, 0, D3DCOLOR_ARGB(255, 132, 0, 0)},   {5, 1, D3DCOLOR_ARGB(255, 132, 130, 132)},
        {4, 2, D3DCOLOR_ARGB(255, 132, 65, 66)}, {5, 3, D3DCOLOR_ARGB(0, 0, 0, 0)},
        {0, 4, D3DCOLOR_ARGB(255, 0, 255, 0)},   {3, 5, D3DCOLOR_ARGB(0, 0, 0, 0)},
        {4, 5, D3DCOLOR_ARGB(255, 255, 255, 255)},
    };
    for (const Expect& e : expected) {
        // For example, texel (5, 3) maps to x = 11 * 64 / 12 = 58 and y = 7 * 48 / 12 = 28.
        int x = (2 * e.tx + 1) * 64 / 12, y = (2 * e.ty + 1) * 48 / 12;
        // The decoded upload must match exactly; the compressed one may be off by 1.
        EXPECT_EQ(decoded[y * 64 + x], e.colour) << "texel " << e.tx << "," << e.ty;
        EXPECT_TRUE(ColourNear(compressed[y * 64 + x], e.colour, 1)) << "texel " << e.tx << "," << e.ty;
    }
}

// Lock rectangles lie on block boundaries, so "sent" is exactly the set of texels whose blocks the
// lock marked. The corner case covers only the block at (1, 1), which is cut to 2x2.
TEST(D3D9Dxt, UpdatesSendOnlyTheLockedBlocksStoredOrDecoded)
{
    // A 6x6 texture (edge blocks cut to two texels) red throughout, then
    // blue in the source without marking it dirty; a lock sends its blocks
    // alone. Texel (tx, ty) lies at pixel ((2 tx + 1) * 64 / 12,
    // (2 ty + 1) * 48 / 12) of the 64x48 target.
    const uint8_t red[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    const uint8_t blue[8] = {0x1F, 0x00, 0x1F, 0x00, 0, 0, 0, 0};
    struct Case {
        const char* name;
        RECT lock;
    };
    const Case cases[] = {
        {"first block", {0, 0, 4, 4}},
        {"corner block cut on both sides", {4, 4, 6, 6}},
        {"bottom blocks", {0, 4, 6, 6}},
    };
    // off is declared before dev in the loop body, so it is switched on before the device exists
    // and destroyed after the device goes away.
    for (bool decoded : {false, true}) {
        std::optional<CompressedTexturesOff> off;
        if (decoded)
            off.emplace();
        D3D9TestDevice dev;
        D3D9_REQUIRE_DEVICE(dev);
        IDirect3DDevice9* d = dev.device;
        IDirect3DVertexDeclaration9* decl = nullptr;
        IDirect3DVertexBuffer9* buffer = nullptr;
        ASSERT_EQ(d->CreateVertexDeclaration(elements, &decl), D3D_OK);
        ASSERT_EQ(d->CreateVertexBuffer(sizeof(quad), D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &buffer, nullptr),
                  D3D_OK);
        void* memory = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &memory, 0), D3D_OK);
        std::memcpy(memory, quad, sizeof(quad));
        buffer->Unlock();
        d->SetVertexShaderConstantF(0, kIdentityMatrix, 4);
        d->SetVertexDeclaration(decl);
        d->SetStreamSource(0, buffer, 0, sizeof(PosUv));
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (decoded ? ", decoded" : ", stored compressed"));
            IDirect3DTexture9* system = nullptr;
            IDirect3DTexture9* texture = nullptr;
            ASSERT_EQ(d->CreateTexture(6, 6, 1, 0, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM, &system, nullptr), D3D_OK);
            ASSERT_EQ(d->CreateTexture(6, 6, 1, 0, D3DFMT_DXT1, D3DPOOL_DEFAULT, &texture, nullptr), D3D_OK);
            // Writes the block into all four block slots, two rows of two. flags decide whether
            // the lock marks the level dirty.
            const auto fill = [&](const uint8_t* block, DWORD flags) {
                D3DLOCKED_RECT locked;
                ASSERT_EQ(system->LockRect(0, &locked, nullptr, flags), D3D_OK);
                for (int row = 0; row < 2; ++row)
                    for (int column = 0; column < 2; ++column)
                        std::memcpy(static_cast<uint8_t*>(locked.pBits) + row * locked.Pitch + column * 8, block, 8);
                system->UnlockRect(0);
            };
            const auto draw = [&] {
                d->SetTexture(0, texture);
                EXPECT_EQ(d->BeginScene(), D3D_OK);
                EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
                EXPECT_EQ(d->EndScene(), D3D_OK);
                d->SetTexture(0, nullptr);
                return dev.Read();
            };
            fill(red, 0);
            ASSERT_EQ(d->UpdateTexture(system, texture), D3D_OK);
            draw();  // the device takes the whole texture
            // Blue is written without marking, so only the next lock decides which blocks the
            // following update sends.
            fill(blue, D3DLOCK_NO_DIRTY_UPDATE);
            D3DLOCKED_RECT locked;
            // This lock writes nothing. It only marks c.lock dirty.
            ASSERT_EQ(system->LockRect(0, &locked, &c.lock, 0), D3D_OK);
            system->UnlockRect(0);
            ASSERT_EQ(d->UpdateTexture(system, texture), D3D_OK);
            const std::vector<D3DCOLOR> pixels = draw();
            ASSERT_EQ(pixels.size(), 64u * 48u);
            for (LONG ty = 0; ty < 6; ++ty)
                for (LONG tx = 0; tx < 6; ++tx) {
                    const bool sent = tx >= c.lock.left && tx < c.lock.right && ty >= c.lock.top && ty < c.lock.bottom;
                    const LONG x = (2 * tx + 1) * 64 / 12, y = (2 * ty + 1) * 48 / 12;
                    EXPECT_EQ(pixels[y * 64 + x], sent ? kBlue : kRed) << "texel " << tx << "," << ty;
                }
            system->Release();
            texture->Release();
        }
        // The vertex buffer is unbound from the stream before it is released.
        d->SetStreamSource(0, nullptr, 0, 0);
        decl->Release();
        buffer->Release();
    }
}
