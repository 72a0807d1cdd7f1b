// qmTexCache: textures of ".tex" files shared by file name.
//
// The first AcquireTexture of a name loads the file's image through the
// decompress job; later ones add a reference to the same texture. A texture
// whose last reference goes stays cached on the freeable list, so that a
// later request finds it again. The cache keeps the image bytes of all its
// textures (qmTexture::CalcMemNeeded) under kBudget by evicting freeable
// textures, the one freed longest ago first, through the deferred release
// list; textures still decompressing are skipped, and when nothing can go
// the cache stays above the budget until a later request.
//
// Update, once a frame on the game thread, finishes (uploads) the textures
// whose decompression is done. Acquire and release may come from any
// thread; one critical section guards the table, both lists and the size.
//
// Entries live in the "Cached Textures" slab and their textures in the
// "Cached qmTextures" slab; textures go back to the slab from the release
// list.
#pragma once

#include "base/qmTypes.h"

class qmTexture;

class qmTexCache {
public:
    static constexpr u32 kBudget = 0xF00000;

    // The texture of the named ".tex" file (it may not be ready yet), with
    // one more reference. A name that no loaded package holds, or a file
    // that is no valid ".tex" file, is reported and gives null; nothing is
    // cached for it.
    static qmTexture* AcquireTexture(const char* fileName);
    // One reference less; the last one puts the texture on the freeable
    // list. A name that is not cached, or one released more often than
    // acquired, is reported and changes nothing.
    static void ReleaseTexture(const char* fileName);
    // Game thread, once a frame: finishes the pending textures whose
    // decompression is done and forgets the ready ones.
    static void Update();
    // Game thread, at the end: every texture goes to the release list and
    // every entry is freed. Entries still referenced are reported; textures
    // still decompressing are reported and kept (with their entries).
    static void Shutdown();

    // Bytes of all cached images.
    static u32 GetCacheSize();
    static u32 GetEntryCount();
    static u32 GetPendingCount();
    static u32 GetFreeableCount();
    // The cached texture of the name without taking a reference (null when
    // it is not cached).
    static qmTexture* FindTexture(const char* fileName);
    // References of a cached name (0 when it is not cached).
    static u32 GetRefCount(const char* fileName);
};
