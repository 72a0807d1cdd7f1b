// qmPNGTexture: a texture loaded from a ".tex" file of a loaded package,
// shared by name. Every file has one entry in a fixed pool (128 entries);
// the entry holds the texture and the list of qmPNGTexture objects using it,
// and the texture goes to the deferred release list when its last user is
// destroyed.
//
// Game thread only. The texture decompresses on the decompress job; draw it
// once qmTexture::IsReady (the render side finishes it on first use).
#pragma once

#include "base/qmTypes.h"

class qmTexture;

class qmPNGTexture {
public:
    static constexpr u32 s_maxCachedPngs = 128;

    // depth 1: the size comes from the file. Otherwise the caller's width,
    // height and depth are used (colour-grading tables). A file that is not
    // loaded or not a valid ".tex", or a full pool, is reported and gives an
    // object without texture (GetTexture() null, size 0 x 0).
    explicit qmPNGTexture(const char* fileName, u32 width = 0, u32 height = 0, u32 depth = 1);
    ~qmPNGTexture();
    qmPNGTexture(const qmPNGTexture&) = delete;
    qmPNGTexture& operator=(const qmPNGTexture&) = delete;

    qmTexture* GetTexture() const { return m_texture; }
    u32 GetWidth() const { return m_width; }
    u32 GetHeight() const { return m_height; }

    // Entries in use (files currently shared).
    static u32 GetNumEntries();

    // A shared file (defined with the pool).
    struct Entry;

private:

    Entry* m_entry;
    qmTexture* m_texture;
    qmPNGTexture* m_nextUser;
    qmPNGTexture* m_prevUser;
    u32 m_width;
    u32 m_height;
};
