/*
 * Builds the shared clip-space vertex buffers and the solid-colour DXT1 textures, and frees them.
 * CreateSharedResources interleaves the corner tables into vertex arrays and copies each array
 * into a new buffer through Lock/Unlock. It encodes each texture level as repeated one-colour
 * blocks. ReleaseSharedResources releases and deletes each object and nulls its pointer, so a
 * later CreateSharedResources builds everything again.
 */
#include "render/qmRenderShared.h"

#include <cstring>
#include <vector>

#include "memory/qmMemory.h"
#include "render/qmTexture.h"
#include "render/qmVertexBufferBase.h"

qmVertexBufferBase* qmRenderShared::s_quad = nullptr;
qmVertexBufferBase* qmRenderShared::s_quadUV = nullptr;
qmVertexBufferBase* qmRenderShared::s_quadCorner = nullptr;
qmVertexBufferBase* qmRenderShared::s_fullScreenTriangle = nullptr;
qmTexture* qmRenderShared::s_white = nullptr;
qmTexture* qmRenderShared::s_black = nullptr;
qmTexture* qmRenderShared::s_flatNormal = nullptr;
qmTexture* qmRenderShared::s_mipColours = nullptr;

namespace {
// Two triangles, (-1,1),(1,1),(-1,-1) and (-1,-1),(1,1),(1,-1). The UVs flip y, so v is 0 at the
// top edge (y = 1).
const f32 kQuadPositions[6][2] = {{-1, 1}, {1, 1}, {-1, -1}, {-1, -1}, {1, 1}, {1, -1}};
const f32 kQuadUVs[6][2] = {{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 0}, {1, 1}};
// One index per distinct corner, repeated wherever the positions repeat a corner.
const f32 kQuadCorners[6] = {0, 1, 2, 2, 1, 3};

qmVertexBufferBase* MakeBuffer(s32 vertexId, u32 stride, u32 count, const f32* vertices)
{
    qmVertexBufferBase* buffer = QM_NEW(g_engineHeap) qmVertexBufferBase();
    buffer->Init(vertexId, count, stride, 0, nullptr);
    if (void* memory = buffer->Lock(0)) {
        // Copies count x stride bytes; the UV quad, for example, copies 6 x 20 = 120 bytes, which
        // is five floats per vertex.
        std::memcpy(memory, vertices, static_cast<size_t>(count) * stride);
        buffer->Unlock();
    }
    return buffer;
}

// A texture of one DXT1 colour per level.
qmTexture* MakeTexture(u32 size, const u32* colours, u32 levels, const char* name)
{
    qmTexture* texture = QM_NEW(g_engineHeap) qmTexture();
    std::vector<std::vector<u8>> images(levels);
    std::vector<const void*> pointers(levels);
    for (u32 level = 0; level < levels; ++level) {
        // Each level halves the side but never goes below 4, the DXT1 block width. A 32-texel
        // texture with 4 levels gets sides 32, 16, 8 and 4, which is 64, 16, 4 and 1 blocks of 8
        // bytes.
        u32 side = size >> level;
        side = side < 4 ? 4 : side;
        const u32 blocks = (side / 4) * (side / 4);
        images[level].resize(blocks * 8);
        for (u32 b = 0; b < blocks; ++b)
            qmRenderShared::MakeSolidDXT1Block(colours[level], &images[level][b * 8]);
        pointers[level] = images[level].data();
    }
    // A single level is passed to Init directly. Several levels are created empty first and then
    // filled from the per-level pointers.
    if (levels == 1) {
        texture->Init(images[0].data(), size, size, 1, QM_DXT1, 1, name);
    } else {
        texture->Init(nullptr, size, size, 1, QM_DXT1, levels, name);
        texture->InitMipLevels(pointers.data());
    }
    return texture;
}

void ReleaseTexture(qmTexture*& texture)
{
    if (!texture)
        return;
    texture->Release();
    QM_DELETE(texture);
    texture = nullptr;
}

void ReleaseBuffer(qmVertexBufferBase*& buffer)
{
    if (!buffer)
        return;
    buffer->Release();
    QM_DELETE(buffer);
    buffer = nullptr;
}
}  // namespace

void qmRenderShared::MakeSolidDXT1Block(u32 colour, u8 block[8])
{
    const u32 r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    // Drops the low bits of each 8-bit channel to pack RGB565. White 0xFFFFFFFF gives r=31, g=63,
    // b=31, which is 0xFFFF. The top byte is ignored.
    const u16 c565 = static_cast<u16>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    // Both end points the same colour, every index 0.
    block[0] = block[2] = static_cast<u8>(c565);
    // The low byte comes first in both end-point fields.
    block[1] = block[3] = static_cast<u8>(c565 >> 8);
    block[4] = block[5] = block[6] = block[7] = 0;
}

void qmRenderShared::CreateSharedResources()
{
    // s_quad serves as the created flag, so a second call does nothing.
    if (s_quad)
        return;
    // Three, five and six floats per vertex: the position, then the UV added, then the corner
    // index added.
    f32 positions[6 * 3], withUV[6 * 5], withCorner[6 * 6];
    for (u32 i = 0; i < 6; ++i) {
        const f32 p[3] = {kQuadPositions[i][0], kQuadPositions[i][1], 0.0f};
        std::memcpy(&positions[i * 3], p, sizeof(p));
        const f32 t[5] = {p[0], p[1], 0.0f, kQuadUVs[i][0], kQuadUVs[i][1]};
        std::memcpy(&withUV[i * 5], t, sizeof(t));
        const f32 c[6] = {p[0], p[1], 0.0f, kQuadUVs[i][0], kQuadUVs[i][1], kQuadCorners[i]};
        std::memcpy(&withCorner[i * 6], c, sizeof(c));
    }
    // The corners (-1,1), (3,1) and (-1,-3) reach past the screen so that the [-1,1] square is
    // covered. Its UVs run 0..2, so the visible area maps to 0..1.
    const f32 triangle[3 * 5] = {-1, 1, 0, 0, 0, 3, 1, 0, 2, 0, -1, -3, 0, 0, 2};
    s_quad = MakeBuffer(0, 12, 6, positions);
    s_quadUV = MakeBuffer(4, 20, 6, withUV);
    s_quadCorner = MakeBuffer(7, 24, 6, withCorner);
    s_fullScreenTriangle = MakeBuffer(4, 20, 3, triangle);

    const u32 white = 0xFFFFFFFFu, black = 0xFF000000u, flatNormal = 0x007F7FFFu;
    const u32 mipColours[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFFFF00u, 0xFFFF0000u};
    s_white = MakeTexture(4, &white, 1, "White");
    s_black = MakeTexture(4, &black, 1, "Black");
    s_flatNormal = MakeTexture(4, &flatNormal, 1, "Flat Normal");
    // The normal-map flag is set only after the texture has been made.
    s_flatNormal->SetFlags(qmTexture::kFlag_NormalMap, true);
    s_mipColours = MakeTexture(32, mipColours, 4, "Mip Level Colours");
}

void qmRenderShared::ReleaseSharedResources()
{
    // Each helper does nothing for a null pointer, so releasing before creating, or releasing
    // twice, skips those objects.
    ReleaseTexture(s_white);
    ReleaseTexture(s_black);
    ReleaseTexture(s_flatNormal);
    ReleaseTexture(s_mipColours);
    ReleaseBuffer(s_quad);
    ReleaseBuffer(s_quadUV);
    ReleaseBuffer(s_quadCorner);
    ReleaseBuffer(s_fullScreenTriangle);
}
