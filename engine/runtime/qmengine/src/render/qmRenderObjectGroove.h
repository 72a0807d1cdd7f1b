// qmRenderObjectGroove: draws the resident tiles of one groove in one pixel
// format as instanced quads, one instanced draw per virtual-texture page.
//
// The groove manager owns two of these per groove (DXT1 and DXT5 tiles) and
// fills them each rebuild: the shared instance buffer (12-byte instances:
// corner x, corner y, tile number within its page), the first instance of
// the object's range and the instance count of each page (ranges laid out
// page after page), the page textures, the groove's colour, refraction
// amount and parallax scale, and the tile layout constants.
//
// Drawing: vertex constants c0..c3 = view-projection x world matrix, c4 =
// (parallax scale x, parallax scale y, 0, 0), c5 = (half inner tile width,
// half inner tile height, border ratio, 1 - border ratio), c6 = (tiles per
// page row, 1 / page size in tiles, 0, 0); pixel constant c0 = the colour
// (its alpha blends the colour over the tile), c1 = (refraction amount, 0, 0,
// 0). Program 2 x (refraction > 0) + (the pass's opaque flag).
//
// The quad is six position vertices (vertex id 0) and six 16-bit indices;
// instances use vertex id 6 (a float3 texture coordinate), so the two
// streams feed different shader inputs.
//
// Game thread; destroyed on the release-list thread through
// qmRenderReleaseCommands::ReleaseRenderObject, which also releases its quad
// buffers.
#pragma once

#include "render/qmRenderObject.h"

class qmIndexBuffer;
class qmTexture;
class qmVertexBufferBase;

class qmRenderObjectGroove : public qmRenderObject {
public:
    static constexpr u32 kMaxPages = 8;

    // Creates the quad's index and vertex buffers.
    qmRenderObjectGroove();
    ~qmRenderObjectGroove() override;

    void Pack(qmRenderPass* pass, qmRenderCommandList& list) override;

    // Total instances over the pages.
    u32 GetInstanceTotal() const;
    // The built-in program for a pass (2 x refraction + opaque flag).
    u32 GetProgramIndex(const qmRenderPass* pass) const;

    qmVertexBufferBase* m_instanceBuffer;
    u32 m_firstInstance;
    u32 m_instanceCounts[kMaxPages];
    qmTexture* m_pages[kMaxPages];
    f32 m_refractionAmount;
    u32 m_colour;  // ARGB
    u8 m_enabled;
    f32 m_parallaxScaleX;
    f32 m_parallaxScaleY;
    // (half inner width, half inner height, border ratio, 1 - border ratio)
    // and (tiles per row, 1 / tiles per row, 0, 0).
    f32 m_tileLayout[8];
    qmIndexBuffer* m_indexBuffer;
    qmVertexBufferBase* m_quadBuffer;
};
