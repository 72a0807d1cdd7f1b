/*
 * Packs square tiles into page textures of one pixel format, each page a grid of tilesWide by
 * tilesWide slots. One shared bitmap holds a bit per slot across all pages, set meaning free.
 * FindFreeSlot takes the first free slot, page then row then column, and AddTile creates that
 * page's qmTexture on its first tile, copies the tile's block rows into the locked rectangle and
 * optionally uploads. FreeTile sets the bit again, and Release frees the bitmap and the page
 * textures. A rejected Init leaves no bitmap, so every later AddTile returns 0.
 */
#include "render/qmVirtualTexture.h"

#include <cstring>

#include "base/qmAssert.h"
#include "math/qmMath.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "render/private/qmRenderThreadCheck.h"

namespace {

// Floor square root by counting up, in 64 bits so the square cannot wrap: 1024 gives 32, and 2048
// gives 45 because 46 squared is 2116.
u32 IntegerSqrt(u32 value)
{
    u32 root = 0;
    while (static_cast<u64>(root + 1) * (root + 1) <= value)
        ++root;
    return root;
}

// The builtin is undefined for 0, so callers pass only non-zero words.
u32 LowestSetBit(u32 word)
{
    return static_cast<u32>(__builtin_ctz(word));
}

}  // namespace

qmVirtualTexture::qmVirtualTexture(u32 tileSize, u32 numTiles, u32 pixelFormat)
    : m_bitmap(nullptr),
      m_numTiles(0),
      m_tilesWide(0),
      m_tileSize(0),
      m_tileSizeF(0.0f),
      m_wordsPerRow(0),
      m_totalRows(0),
      m_totalWords(0),
      m_pageSize(0),
      m_pageSizeF(0.0f),
      m_pixelFormat(pixelFormat),
      m_usedCount(0)
{
    // Cleared before Init so a rejected Init still leaves every page without a bitmap pointer.
    for (u32 i = 0; i < MAX_PAGES; ++i)
        m_pages[i].m_bitmap = nullptr;
    Init(tileSize, numTiles, pixelFormat);
}

void qmVirtualTexture::Init(u32 tileSize, u32 numTiles, u32 pixelFormat)
{
    QM_ASSERT_TEXT(qmIsPowerOfTwo(tileSize), "qmMath::IsPowerOfTwo( tileSize )",
                   "qmVirtualTexture(ERROR) Tile size %u is not a power of two\n", tileSize);
    QM_ASSERT_TEXT(qmIsPowerOfTwo(numTiles), "qmMath::IsPowerOfTwo( numTiles )",
                   "qmVirtualTexture(ERROR) Tile count %u is not a power of two\n", numTiles);
    // A power of two has an integer root only for an even exponent; 2048 gives 45, which fails the
    // multiple-of-32 check, so the counts that pass are 1024, 4096, 16384 and so on.
    const u32 tilesWide = IntegerSqrt(numTiles);
    QM_ASSERT_TEXT(tilesWide % 32 == 0 && tilesWide != 0, "m_tilesWide % 32 == 0",
                   "qmVirtualTexture(ERROR) %u tiles per side is not a multiple of 32\n", tilesWide);
    // On any failure every size stays 0 and m_bitmap stays null.
    if (!qmIsPowerOfTwo(tileSize) || !qmIsPowerOfTwo(numTiles) || tilesWide == 0 || tilesWide % 32 != 0)
        return;
    // The page must be a texture the device can hold, in whole blocks.
    const bool formatKnown = pixelFormat < QM_PIXELFORMAT_COUNT;
    // E.g. tiles of 128 pixels with 1024 tiles make 32 per side and a 4096-pixel page, within
    // kMaxSize.
    const u64 pageSize = static_cast<u64>(tileSize) * tilesWide;
    // The index falls back to 0 so the message itself never reads outside s_formats.
    QM_ASSERT_MSG(formatKnown && tileSize % qmTexture::s_formats[formatKnown ? pixelFormat : 0].blockSize == 0 &&
                      pageSize <= qmTexture::kMaxSize,
                  "qmVirtualTexture(ERROR) Tiles of %u pixels in format %u make no page texture\n", tileSize,
                  pixelFormat);
    if (!formatKnown || tileSize % qmTexture::s_formats[pixelFormat].blockSize != 0 || pageSize > qmTexture::kMaxSize)
        return;

    m_numTiles = numTiles;
    m_tilesWide = tilesWide;
    m_tileSize = tileSize;
    m_tileSizeF = static_cast<f32>(tileSize);
    // One bit per slot, 32 slots per word: 32 tiles per side take one word per row.
    m_wordsPerRow = tilesWide / 32;
    m_totalRows = tilesWide * MAX_PAGES;
    m_totalWords = m_totalRows * m_wordsPerRow;
    m_pageSize = static_cast<u32>(pageSize);
    m_pageSizeF = static_cast<f32>(pageSize);
    m_pixelFormat = pixelFormat;
    m_bitmap = static_cast<u32*>(QM_ALLOC(g_engineHeap, m_totalWords * sizeof(u32)));
    QM_ASSERT(m_bitmap);
    if (!m_bitmap)
        return;
    qmHeap::SetAllocName(m_bitmap, "qmVirtualTexture bitmap");
    // All ones marks every slot free.
    std::memset(m_bitmap, 0xFF, m_totalWords * sizeof(u32));
    for (u32 i = 0; i < MAX_PAGES; ++i)
        m_pages[i].m_bitmap = m_bitmap + static_cast<size_t>(m_tilesWide) * m_wordsPerRow * i;
}

qmVirtualTexture::~qmVirtualTexture()
{
    // Release runs only when something was set up, since it asserts the calling thread.
    if (m_bitmap || m_pages[0].m_texture.GetDeviceTexture())
        Release();
}

u32 qmVirtualTexture::GetTileBytes() const
{
    return static_cast<u32>(qmTexture::CalcImageSize(m_pixelFormat, m_tileSize, m_tileSize));
}

bool qmVirtualTexture::FindFreeSlot(u32& page, u32& column, u32& row)
{
    if (!m_bitmap)
        return false;
    // First fit: a higher page is used only once every lower page is full, which UploadAll relies
    // on.
    for (u32 p = 0; p < MAX_PAGES; ++p) {
        u32* words = m_pages[p].m_bitmap;
        for (u32 r = 0; r < m_tilesWide; ++r) {
            u32* rowWords = words + static_cast<size_t>(r) * m_wordsPerRow;
            for (u32 w = 0; w < m_wordsPerRow; ++w) {
                if (rowWords[w] == 0)
                    continue;
                // Example: word 1 with bits 0 to 2 clear gives bit 3, so column 35.
                const u32 bit = LowestSetBit(rowWords[w]);
                rowWords[w] &= ~(1u << bit);
                ++m_usedCount;
                page = p;
                column = w * 32 + bit;
                row = r;
                return true;
            }
        }
    }
    return false;
}

u32 qmVirtualTexture::AddTile(const void* pixels, bool upload)
{
    QM_ASSERT(pixels);
    if (!pixels)
        return 0;
    u32 page = 0, column = 0, row = 0;
    if (!FindFreeSlot(page, column, row)) {
        QM_ASSERT(false);
        return 0;
    }
    qmTexture& texture = m_pages[page].m_texture;
    // Pages get their texture on their first tile: one level, m_pageSize pixels square.
    if (!texture.GetDeviceTexture())
        texture.Init(nullptr, m_pageSize, m_pageSize, 1, m_pixelFormat, 1, "qmVirtualTexture");
    const u32 block = qmTexture::s_formats[m_pixelFormat].blockSize;
    const u32 rowBytes = qmTexture::CalcRowSize(m_pixelFormat, m_tileSize);
    // The rectangle is the slot's pixel square: column 2 with 128-pixel tiles starts at x 256.
    u8* bits = static_cast<u8*>(texture.Lock(column * m_tileSize, row * m_tileSize, m_tileSize, m_tileSize));
    if (bits) {
        const u32 pitch = texture.GetPitch();
        const u8* source = static_cast<const u8*>(pixels);
        // One copy per row of blocks: a 128-pixel tile in a format with 4-pixel blocks is 32 rows
        // of rowBytes each, placed pitch bytes apart in the page.
        for (u32 r = 0; r < m_tileSize / block; ++r)
            std::memcpy(bits + static_cast<size_t>(r) * pitch, source + static_cast<size_t>(r) * rowBytes, rowBytes);
        texture.Unlock();
        // Without upload the tile stays in system memory until UploadAll or another Upload.
        if (upload)
            texture.Upload();
    }
    return MakeTileId(page, column, row);
}

void qmVirtualTexture::FreeTile(u32 tileId)
{
    const u32 page = GetTilePage(tileId), column = GetTileColumn(tileId), row = GetTileRow(tileId);
    QM_ASSERT_MSG(m_bitmap && page < MAX_PAGES && column < m_tilesWide && row < m_tilesWide,
                  "qmVirtualTexture::FreeTile(ERROR) Tile id 0x%08X is outside the atlas\n", tileId);
    if (!m_bitmap || page >= MAX_PAGES || column >= m_tilesWide || row >= m_tilesWide)
        return;
    u32& word = m_pages[page].m_bitmap[static_cast<size_t>(row) * m_wordsPerRow + column / 32];
    const u32 bit = 1u << (column % 32);
    // Freeing a slot that is already free leaves the count alone, so a double free lowers it only
    // once.
    if (!(word & bit))
        --m_usedCount;
    word |= bit;
}

void qmVirtualTexture::UploadAll()
{
    for (u32 i = 0; i < MAX_PAGES; ++i) {
        // Pages get their textures in order, so the first page without one ends the scan.
        if (!m_pages[i].m_texture.GetDeviceTexture())
            break;
        m_pages[i].m_texture.Upload();
    }
}

qmTexture* qmVirtualTexture::GetPage(u32 pageIdx)
{
    QM_ASSERT_TEXT(pageIdx < MAX_PAGES, "pageIdx < MAX_PAGES", "qmVirtualTexture::GetPage(ERROR) Page %u\n", pageIdx);
    // An out-of-range page gives null.
    return pageIdx < MAX_PAGES ? &m_pages[pageIdx].m_texture : nullptr;
}

void qmVirtualTexture::Release()
{
    QM_ASSERT_TEXT(qmRenderThreadCheck::IsRenderOrReleaseThread(),
                   "qmSystem::GetCurrentThreadId() == qmRenderManagerHelper::GetThreadId()",
                   "qmVirtualTexture::Release(ERROR) Virtual textures are released on the render thread\n");
    if (m_bitmap) {
        QM_FREE(m_bitmap);
        m_bitmap = nullptr;
        m_usedCount = 0;
    }
    // Pages are released from the last to the first; their bitmap pointers are cleared because
    // they pointed into the freed allocation.
    for (u32 i = MAX_PAGES; i > 0; --i) {
        m_pages[i - 1].m_bitmap = nullptr;
        m_pages[i - 1].m_texture.Release();
    }
}
