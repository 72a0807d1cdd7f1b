// qmVirtualTexture: a tile atlas. Square tiles of one size and pixel format
// are packed into up to eight page textures; adding a tile yields a 32-bit
// id naming its page, column and row, and freeing the id makes the slot
// available again.
//
// Tile id: bits 0..13 row within the page, bits 14..27 column, bits 28..31
// page.
//
// Slots are kept in an occupancy bitmap (one bit per slot, 1 = free). The
// free-slot search runs pages 0..7, rows top to bottom, bitmap words left to
// right, lowest set bit first: tiles fill page 0 row by row and a freed slot
// is reused before any slot after it. A page texture is created when its
// first tile arrives.
//
// Used from the game thread (adding, freeing, uploading); released on the
// render or release-list thread through
// qmRenderReleaseCommands::ReleaseVirtualTexture. It has no lock of its own.
#pragma once

#include "base/qmTypes.h"
#include "render/qmTexture.h"

class qmVirtualTexture {
public:
    static constexpr u32 MAX_PAGES = 8;

    // tileSize: pixels per side (a power of two); numTiles: tiles per page (a
    // power of two whose square root is a multiple of 32). Refused sizes are
    // reported and leave an atlas without slots (AddTile reports and gives 0).
    qmVirtualTexture(u32 tileSize, u32 numTiles, u32 pixelFormat);
    // Render or release-list thread; releases what Release has not.
    ~qmVirtualTexture();
    qmVirtualTexture(const qmVirtualTexture&) = delete;
    qmVirtualTexture& operator=(const qmVirtualTexture&) = delete;

    // Copies a tile's tightly packed pixels (rows of blocks, top first) into
    // the first free slot and gives its id; with upload the page goes to the
    // device at once. No free slot (or no pixels): reported, 0.
    u32 AddTile(const void* pixels, bool upload);
    // Makes the slot free again. An id outside the atlas is reported and
    // ignored.
    void FreeTile(u32 tileId);
    // Uploads every page that exists, in page order, up to the first page
    // without a texture.
    void UploadAll();
    // Render or release-list thread: frees the bitmap and releases the page
    // textures, last page first.
    void Release();

    // The page texture (created or not); an index past the pages is reported
    // and gives null.
    qmTexture* GetPage(u32 pageIdx);

    static u32 GetTileRow(u32 tileId) { return tileId & 0x3FFFu; }
    static u32 GetTileColumn(u32 tileId) { return (tileId >> 14) & 0x3FFFu; }
    static u32 GetTilePage(u32 tileId) { return tileId >> 28; }
    static u32 MakeTileId(u32 page, u32 column, u32 row) { return (page << 28) | (column << 14) | row; }

    bool IsValid() const { return m_bitmap != nullptr; }
    u32 GetTileSize() const { return m_tileSize; }
    u32 GetNumTiles() const { return m_numTiles; }
    u32 GetTilesWide() const { return m_tilesWide; }
    u32 GetWordsPerRow() const { return m_wordsPerRow; }
    u32 GetPageSize() const { return m_pageSize; }
    u32 GetPixelFormat() const { return m_pixelFormat; }
    // Bytes of one tile's pixels.
    u32 GetTileBytes() const;
    // Slots in use over all pages, and the slots still free.
    u32 GetUsedCount() const { return m_usedCount; }
    u32 GetFreeCount() const { return m_bitmap ? m_numTiles * MAX_PAGES - m_usedCount : 0; }

private:
    void Init(u32 tileSize, u32 numTiles, u32 pixelFormat);
    bool FindFreeSlot(u32& page, u32& column, u32& row);

    u32* m_bitmap;
    u32 m_numTiles;
    u32 m_tilesWide;
    u32 m_tileSize;
    f32 m_tileSizeF;
    u32 m_wordsPerRow;
    u32 m_totalRows;
    u32 m_totalWords;
    u32 m_pageSize;
    f32 m_pageSizeF;
    u32 m_pixelFormat;
    u32 m_usedCount;
    struct Page {
        qmTexture m_texture;
        u32* m_bitmap;
    };
    Page m_pages[MAX_PAGES];
};
