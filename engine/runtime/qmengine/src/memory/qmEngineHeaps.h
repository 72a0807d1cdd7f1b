// The engine's slab heaps, created once from the Engine heap at the end of
// qmMemory::Init. Each is reached through its static pointer (or by index for
// the performance display).
//
// Slot sizes: the object slabs hold engine objects whose 32-bit layouts were
// sized 124, 384, 52, 44, 60, 68, 1636, 60, 44, 36 and 44 bytes; pointers are
// twice as wide here, so those slots are twice as large (rounded to 8 bytes,
// which also keeps every slot 8-aligned). The byte-budget slabs (Small
// Strings, Render Meshes, Granny 128/256) keep their sizes. Owners still check
// their objects against GetSlotSize().
#pragma once

#include "base/qmTypes.h"
#include "memory/qmSlabAllocator.h"

class qmEngineHeaps {
public:
    static constexpr u32 kSmallStringSize = 128;
    static constexpr u32 kMaxRenderMeshSize = 2048;

    enum Slab : u32 {
        kFontGlyphs,
        kFontFormatLines,
        kFontFormatResults,
        kFileHandles,
        kSmallStrings,
        kAnimModelInstances,
        kAnimMeshInstances,
        kRenderMeshes,
        kGrooveTiles,
        kGranny128,
        kGranny256,
        kCachedTextures,
        kCachedQmTextures,
        kGenericMessages,
        kBezierTextures,
        kSlabCount
    };

    // Builds the slab heaps in table order (once; later calls do nothing).
    static void Init();
    // Slab by index (null before Init or for an index past the table).
    static qmSlabAllocatorBase* GetSlab(u32 index);
    static const char* GetSlabName(u32 index);
    static u32 GetSlabSlotSize(u32 index);
    static u32 GetSlabSlotCount(u32 index);

    static qmSlabAllocatorBase* s_fontGlyphs;
    static qmSlabAllocatorBase* s_fontFormatLines;
    static qmSlabAllocatorBase* s_fontFormatResults;
    static qmSlabAllocatorBase* s_fileHandles;
    static qmSlabAllocatorBase* s_smallStrings;
    static qmSlabAllocatorBase* s_animModelInstances;
    static qmSlabAllocatorBase* s_animMeshInstances;
    static qmSlabAllocatorBase* s_renderMeshes;
    static qmSlabAllocatorBase* s_grooveTiles;
    static qmSlabAllocatorBase* s_granny128;
    static qmSlabAllocatorBase* s_granny256;
    static qmSlabAllocatorBase* s_cachedTextures;
    static qmSlabAllocatorBase* s_cachedQmTextures;
    static qmSlabAllocatorBase* s_genericMessages;
    static qmSlabAllocatorBase* s_bezierTextures;
};
