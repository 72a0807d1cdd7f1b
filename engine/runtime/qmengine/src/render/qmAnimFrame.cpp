/*
 * Turns one frame resource of a loaded animation file into GPU-ready data: a vertex buffer of
 * textured quads, an index buffer of two triangles per quad, and one or two textures decoded from
 * the frame's image. BuildMesh makes the buffers from the resource's quad list, and InitFrame
 * makes the textures from a finished load message. RecordUnload, CancelPendingUnload and Unload
 * share a pair of counters so that an unload queued by an eviction can be called off when the
 * frame is acquired again before it runs. Every read and write of the loaded byte and of those
 * counters happens under one process-wide lock shared by all frames.
 */
#include "render/qmAnimFrame.h"

#include <cmath>
#include <cstring>

#include "base/qmAssert.h"
#include "base/qmCriticalSection.h"
#include "base/qmLittleEndian.h"
#include "base/qmSystem.h"
#include "memory/qmMemory.h"

namespace {

qmCriticalSection& AnimFrameLock()
{
    // A function-local static, so the lock is built on first use and is the same object for every
    // frame.
    static qmCriticalSection section;
    return section;
}

}  // namespace

qmAnimFrame::qmAnimFrame()
    : m_anim(nullptr),
      m_x(0.0f),
      m_y(0.0f),
      m_width(0.0f),
      m_height(0.0f),
      m_refCount(0),
      m_loaded(0),
      m_built(0),
      m_loading(0),
      m_broken(0),
      m_pendingUnloads(0),
      m_cancelledUnloads(0),
      m_freeableNode(this)
{
}

qmAnimFrame::~qmAnimFrame()
{
    // Releases GPU resources whether or not Unload already ran, so a frame that is still loaded
    // still frees its textures.
    m_texture.Release();
    m_secondTexture.Release();
    m_indexBuffer.Release();
    m_vertexBuffer.Release();
}

void qmAnimFrame::Setup(qmAnim* anim, const qmAnbFrameResource& resource)
{
    m_anim = anim;
    m_frameResource = resource;
}

bool qmAnimFrame::HasImage() const
{
    // A zero-width image means the frame resource carries no picture.
    return m_frameResource.GetImage().GetWidth() != 0;
}

bool qmAnimFrame::WriteVertices(qmVertexPosUV* out, u32 count, bool subdivide) const
{
    const qmAnbImage image = GetImage();
    // Half-texel offsets added to every UV: with a 256-pixel-wide image, halfU is 0.5 / 256, about
    // 0.00195.
    const f32 halfU = 0.5f / static_cast<f32>(image.GetWidth());
    const f32 halfV = 0.5f / static_cast<f32>(image.GetHeight());
    const f32 k = kPixelScale;
    const u32 quads = m_frameResource.GetNumQuads();
    u32 vtxIdx = 0;
    for (u32 q = 0; q < quads; ++q) {
        const qmAnbQuad quad = m_frameResource.GetQuad(q);
        if (!subdivide) {
            // The count check runs before each write, so a too-small buffer makes the method
            // return false instead of writing past the end.
            QM_ASSERT_TEXT(vtxIdx + 4 <= count, "vtxIdx < numFinalVerts");
            if (vtxIdx + 4 > count)
                return false;
            const qmVertexPosUV corners[4] = {
                {quad.x0 * k, quad.y0 * k, 0.0f, quad.s0 + halfU, quad.t0 + halfV},
                {quad.x1 * k, quad.y0 * k, 0.0f, quad.s1 + halfU, quad.t0 + halfV},
                {quad.x1 * k, quad.y1 * k, 0.0f, quad.s1 + halfU, quad.t1 + halfV},
                {quad.x0 * k, quad.y1 * k, 0.0f, quad.s0 + halfU, quad.t1 + halfV},
            };
            std::memcpy(out + vtxIdx, corners, sizeof(corners));
            vtxIdx += 4;
            continue;
        }
        // Subdivided quads are cut into cells of at most 8 pixels per side. The width and height
        // are rounded to whole pixels first.
        const f32 w = std::floor(quad.x1 - quad.x0 + 0.5f), h = std::floor(quad.y0 - quad.y1 + 0.5f);
        QM_ASSERT_TEXT(w != 0.0f, "width != 0");
        QM_ASSERT_TEXT(h != 0.0f, "height != 0");
        // Example: a quad 20 by 10 pixels gives ceil(2.5) = 3 columns and ceil(1.25) = 2 rows, so
        // 6 cells and 24 vertices.
        const u32 columns = static_cast<u32>(std::ceil(w * 0.125f)), rows = static_cast<u32>(std::ceil(h * 0.125f));
        for (u32 j = 0; j < rows; ++j) {
            // b0 and b1 are the row's start and end fractions along the quad, used to interpolate
            // both position and UV.
            const f32 b0 = static_cast<f32>(j) / rows, b1 = static_cast<f32>(j + 1) / rows;
            for (u32 i = 0; i < columns; ++i) {
                QM_ASSERT_TEXT(vtxIdx + 4 <= count, "vtxIdx < numFinalVerts");
                if (vtxIdx + 4 > count)
                    return false;
                const f32 a0 = static_cast<f32>(i) / columns, a1 = static_cast<f32>(i + 1) / columns;
                const f32 as[4] = {a0, a1, a1, a0};
                const f32 bs[4] = {b0, b0, b1, b1};
                // Corners go in the same order as the unsubdivided path (a0b0, a1b0, a1b1, a0b1),
                // so BuildIndices' triangle pattern fits both paths.
                for (u32 c = 0; c < 4; ++c) {
                    qmVertexPosUV& v = out[vtxIdx++];
                    v.x = (quad.x0 + as[c] * (quad.x1 - quad.x0)) * k;
                    v.y = (quad.y0 + bs[c] * (quad.y1 - quad.y0)) * k;
                    v.z = 0.0f;
                    v.u = quad.s0 + as[c] * (quad.s1 - quad.s0) + halfU;
                    v.v = quad.t0 + bs[c] * (quad.t1 - quad.t0) + halfV;
                }
            }
        }
    }
    // Success needs an exact fill: fewer vertices than the buffer holds also returns false, and
    // BuildMesh then builds no index buffer.
    QM_ASSERT_TEXT(vtxIdx == count, "vtxIdx == numFinalVerts");
    return vtxIdx == count;
}

void qmAnimFrame::BuildIndices(u32 numQuads)
{
    const u32 count = 6 * numQuads;
    // 32-bit indices are chosen only when the index count itself reaches 65536. For example, 10923
    // quads give 65538 indices.
    const bool wide = count >= 65536;
    m_indexBuffer.Create(wide, count, 0);
    void* data = m_indexBuffer.Lock(0);
    if (!data)
        return;
    for (u32 q = 0; q < numQuads; ++q) {
        const u32 base = 4 * q;
        // Two triangles per quad from its four corners. For q = 1 (base 4) this gives 4, 5, 7 and
        // 7, 5, 6.
        const u32 quad[6] = {base, base + 1, base + 3, base + 3, base + 1, base + 2};
        for (u32 i = 0; i < 6; ++i) {
            if (wide)
                static_cast<u32*>(data)[6 * q + i] = quad[i];
            else
                static_cast<u16*>(data)[6 * q + i] = static_cast<u16>(quad[i]);
        }
    }
    m_indexBuffer.Unlock();
}

void qmAnimFrame::BuildMesh(bool dynamic)
{
    // m_built is set before the checks that follow, so a frame whose vertex count is rejected or
    // whose lock fails is never tried again.
    if (m_built || m_frameResource.IsNull())
        return;
    m_built = 1;
    const qmAnbFrameResource& r = m_frameResource;
    m_x = r.GetX0() * kPixelScale;
    m_y = r.GetY0() * kPixelScale;
    m_width = (r.GetX1() - r.GetX0()) * kPixelScale;
    m_height = (r.GetY1() - r.GetY0()) * kPixelScale;

    // Subdivision comes from the owning animation's file. Without an owner, plain quads are used.
    const bool subdivide = m_anim && m_anim->GetAnb().IsSubdivided();
    // The file's check bounded the count (qmAnbFormat::kMaxFrameVertices).
    const u64 vertices = qmAnbFormat::CalcVertexCount(r, subdivide);
    // A zero count or one above the format's frame limit leaves the frame with no vertex or index
    // buffer.
    if (vertices == 0 || vertices > qmAnbFormat::kMaxFrameVertices)
        return;
    const u32 count = static_cast<u32>(vertices);
    m_vertexBuffer.Init(qmVertexPosUV::kVertexId, count, sizeof(qmVertexPosUV),
                        dynamic ? qmVertexBufferBase::kUsageDynamic : 0, "qmAnimFrame");
    qmVertexPosUV* out = static_cast<qmVertexPosUV*>(m_vertexBuffer.Lock(0));
    if (!out)
        return;
    const bool written = WriteVertices(out, count, subdivide);
    m_vertexBuffer.Unlock();
    QM_ASSERT_TEXT(m_vertexBuffer.GetCount() % 4 == 0, "m_vertexBuffer.GetCount() % 4 == 0");
    // Indices are built only after a complete vertex write, with four vertices per quad.
    if (written)
        BuildIndices(count / 4);
}

void qmAnimFrame::InitFrame(qmAnimLoadMessage* message)
{
    if (!message)
        return;
    // Holding the shared lock across the whole load keeps Unload from releasing textures halfway
    // through.
    qmScopedCriticalSection lock(AnimFrameLock());
    const u8* data = static_cast<const u8*>(message->m_data);
    // Frees the image only when the message owns it, but always clears the pointer so the message
    // never points at freed memory.
    const auto freeData = [message] {
        if (message->m_ownsData)
            QM_FREE(message->m_data);
        message->m_data = nullptr;
    };
    // A frame that is already loaded just drops the new image, so duplicate loads create no second
    // texture.
    if (m_loaded) {
        freeData();
        return;
    }
    const qmAnbImage image = GetImage();
    const u32 format = image.GetFormat(), width = image.GetWidth(), height = image.GetHeight();
    const u64 needed = qmAnbFormat::CalcDecompressedSize(format, width, height);
    // The buffer must hold at least the decompressed size for the image's format and size.
    // Otherwise the frame is marked broken and left without textures.
    if (!data || needed == 0 || message->m_dataSize < needed) {
        QM_ASSERT_MSG(false, "qmAnimFrame::InitFrame(ERROR) %u image bytes for a %u x %u frame of format %u\n",
                      message->m_dataSize, width, height, format);
        m_broken = 1;
        freeData();
        return;
    }
    // The second image in the two-texture formats starts right after a DXT1 image of the same
    // size.
    const u32 dxt1Size = static_cast<u32>(qmTexture::CalcImageSize(QM_DXT1, width, height));
    switch (format) {
    case qmAnbFormat::kImage_ARGB:
        m_texture.Init(data, width, height, 1, QM_ARGB, 1, "qmAnimFrame");
        break;
    case qmAnbFormat::kImage_Palette: {
        u32* pixels = static_cast<u32*>(QM_ALLOC(s_miscHeap, size_t(width) * height * 4));
        QM_ASSERT_MSG(pixels, "qmAnimFrame::InitFrame(ERROR) no memory to expand a %u x %u palette image\n", width,
                      height);
        if (!pixels)
            break;
        // The indexed pixels start after the palette. Each index picks a 4-byte palette entry, so
        // index 3 reads bytes 12 to 15.
        const u8* indices = data + qmAnbFormat::kPaletteSize;
        for (size_t i = 0, n = size_t(width) * height; i < n; ++i)
            pixels[i] = qmReadU32(data + 4 * indices[i]);
        m_texture.Init(pixels, width, height, 1, QM_ARGB, 1, "qmAnimFrame");
        // The expanded pixels are freed right after the texture is created.
        QM_FREE(pixels);
        break;
    }
    case qmAnbFormat::kImage_DXT1:
        m_texture.Init(data, width, height, 1, QM_DXT1, 1, "qmAnimFrame");
        break;
    case qmAnbFormat::kImage_DXT5:
        m_texture.Init(data, width, height, 1, QM_DXT5, 1, "qmAnimFrame");
        break;
    case qmAnbFormat::kImage_DXT1_DXT1:
    case qmAnbFormat::kImage_DXT1_DXT1_B:
        m_texture.Init(data, width, height, 1, QM_DXT1, 1, "qmAnimFrame");
        m_secondTexture.Init(data + dxt1Size, width, height, 1, QM_DXT1, 1, "qmAnimFrame");
        break;
    case qmAnbFormat::kImage_DXT1_DXT5:
        m_texture.Init(data, width, height, 1, QM_DXT1, 1, "qmAnimFrame");
        m_secondTexture.Init(data + dxt1Size, width, height, 1, QM_DXT5, 1, "qmAnimFrame");
        break;
    default:
        QM_ASSERT_TEXT(false, "false");
        break;
    }
    freeData();
    // m_loaded is also set for an unknown format or a failed palette allocation, so such a frame
    // counts as loaded with no texture.
    m_loaded = 1;
}

void qmAnimFrame::RecordUnload()
{
    qmScopedCriticalSection lock(AnimFrameLock());
    ++m_pendingUnloads;
}

bool qmAnimFrame::CancelPendingUnload()
{
    qmScopedCriticalSection lock(AnimFrameLock());
    // Returns false when every recorded unload has already been called off, since there is nothing
    // left to cancel.
    if (m_pendingUnloads <= m_cancelledUnloads)
        return false;
    ++m_cancelledUnloads;
    // Tells the caller whether the textures are still there, meaning they survive the cancelled
    // unload.
    return m_loaded != 0;
}

void qmAnimFrame::Unload()
{
    qmScopedCriticalSection lock(AnimFrameLock());
    // Example: one RecordUnload, then one CancelPendingUnload, gives pending 1 and cancelled 1.
    // This call then lowers both to 0 and keeps the textures. With no recorded unload it releases
    // directly.
    if (m_pendingUnloads > 0) {
        --m_pendingUnloads;
        if (m_cancelledUnloads > 0) {
            --m_cancelledUnloads;
            return;
        }
    }
    if (!m_loaded)
        return;
    m_loaded = 0;
    m_texture.Release();
    m_secondTexture.Release();
}

bool qmAnimFrame::IsLoaded() const
{
    qmScopedCriticalSection lock(AnimFrameLock());
    return m_loaded != 0;
}

bool qmAnimFrame::IsFrameReady(qmAnimFrame* frame)
{
    // A null frame counts as not ready.
    return frame && frame->IsLoaded();
}
