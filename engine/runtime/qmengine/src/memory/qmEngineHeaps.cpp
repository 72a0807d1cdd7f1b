/*
 * Defines the engine slab pointers and one table that drives both their creation and the by-index
 * queries. Each row names a slab, gives its slot size and count, and points at the static pointer
 * to fill. Init builds every slab in one loop, and GetSlab, GetSlabName and the size getters read
 * the same row. The Slab enum indexes the table, so rows must stay in enum order. Init does
 * nothing until g_engineHeap exists, then runs once.
 */
#include "memory/qmEngineHeaps.h"

#include "memory/qmMemory.h"

qmSlabAllocatorBase* qmEngineHeaps::s_fontGlyphs = nullptr;
qmSlabAllocatorBase* qmEngineHeaps::s_fontFormatLines = nullptr;
qmSlabAllocatorBase* qmEngineHeaps::s_fontFormatResults = nullptr;
qmSlabAllocatorBase* qmEngineHeaps::s_fileHandles = nullptr;
qmSlabAllocatorBase* qmEngineHeaps::s_smallStrings = nullptr;
qmSlabAllocatorBase* qmEngineHeaps::s_animModelInstances = nullptr;
qmSlabAllocatorBase* qmEngineHeaps::s_animMeshInstances = nullptr;
qmSlabAllocatorBase* qmEngineHeaps::s_renderMeshes = nullptr;
qmSlabAllocatorBase* qmEngineHeaps::s_grooveTiles = nullptr;
qmSlabAllocatorBase* qmEngineHeaps::s_granny128 = nullptr;
qmSlabAllocatorBase* qmEngineHeaps::s_granny256 = nullptr;
qmSlabAllocatorBase* qmEngineHeaps::s_cachedTextures = nullptr;
qmSlabAllocatorBase* qmEngineHeaps::s_cachedQmTextures = nullptr;
qmSlabAllocatorBase* qmEngineHeaps::s_genericMessages = nullptr;
qmSlabAllocatorBase* qmEngineHeaps::s_bezierTextures = nullptr;

namespace {

struct SlabRow {
    const char* name;
    u32 slotSize;
    u32 slotCount;
    qmSlabAllocatorBase** pointer;
};

// Object slots are twice their 32-bit sizes, rounded up to 8 bytes.
constexpr u32 Wide(u32 size32) { return (size32 * 2 + 7) & ~7u; }

// Wide rounds twice the size up to a multiple of 8. Wide(124) is exactly 248, while a size of 50
// would give (100 + 7) & ~7 = 104.
const SlabRow kRows[qmEngineHeaps::kSlabCount] = {
    {"Font Glyphs", Wide(124), 2048, &qmEngineHeaps::s_fontGlyphs},
    {"Font Format Lines", Wide(384), 1024, &qmEngineHeaps::s_fontFormatLines},
    {"Font Format Results", Wide(52), 1024, &qmEngineHeaps::s_fontFormatResults},
    {"File Handles", Wide(44), 512, &qmEngineHeaps::s_fileHandles},
    {"Small Strings", qmEngineHeaps::kSmallStringSize, 1536, &qmEngineHeaps::s_smallStrings},
    {"Anim Model Instances", Wide(60), 1024, &qmEngineHeaps::s_animModelInstances},
    {"Anim Mesh Instances", Wide(68), 1024, &qmEngineHeaps::s_animMeshInstances},
    {"Render Meshes", qmEngineHeaps::kMaxRenderMeshSize, 1024, &qmEngineHeaps::s_renderMeshes},
    {"Groove Tiles", Wide(1636), 32, &qmEngineHeaps::s_grooveTiles},
    {"Granny 128", 128, 2048, &qmEngineHeaps::s_granny128},
    {"Granny 256", 256, 256, &qmEngineHeaps::s_granny256},
    {"Cached Textures", Wide(60), 256, &qmEngineHeaps::s_cachedTextures},
    {"Cached qmTextures", Wide(44), 256, &qmEngineHeaps::s_cachedQmTextures},
    {"Generic Messages", Wide(36), 128, &qmEngineHeaps::s_genericMessages},
    {"Bezier Textures", Wide(44), 512, &qmEngineHeaps::s_bezierTextures},
};

bool s_slabHeapsBuilt = false;

}  // namespace

void qmEngineHeaps::Init()
{
    if (s_slabHeapsBuilt || !g_engineHeap)
        return;
    // The flag is set before any slab is built, so any later call returns at once.
    s_slabHeapsBuilt = true;
    for (const SlabRow& row : kRows)
        *row.pointer = qmSlabAllocatorBase::Create(g_engineHeap, row.slotSize, row.slotCount, row.name);
}

// The pointer is read through the row, so it is null until Init fills it. An index at or past
// kSlabCount gives null, a null name or 0.
qmSlabAllocatorBase* qmEngineHeaps::GetSlab(u32 index) { return index < kSlabCount ? *kRows[index].pointer : nullptr; }

const char* qmEngineHeaps::GetSlabName(u32 index) { return index < kSlabCount ? kRows[index].name : nullptr; }

u32 qmEngineHeaps::GetSlabSlotSize(u32 index) { return index < kSlabCount ? kRows[index].slotSize : 0; }

u32 qmEngineHeaps::GetSlabSlotCount(u32 index) { return index < kSlabCount ? kRows[index].slotCount : 0; }
