// qmRenderReleaseCommands: deferred release of GPU-owning objects.
//
// The game thread decides when a GPU resource is no longer needed, but the
// render thread may still be drawing a frame that uses it and the GPU may
// still be reading it. Nothing is therefore released at once: each operation
// records a callback command (type 37) in release list [game list index], and
// the release-list job runs that list on its own thread once the GPU has
// finished the frame (see qmRenderManagerHelper).
//
// Game thread only. Every operation reports a null object with the kind name
// as expression ("texture", "vertexBuffer", ...) and records nothing. An
// object that the callback could not free safely (an array form on a block
// that is no array, a heap form on memory no heap handed out, a slab form on
// a slot of another slab) is reported and not recorded either: it stays
// alive rather than being freed wrongly. A full release list is the list's
// overflow report; that release is lost.
//
// The operations are templates over the object's static type, so that array
// forms step through the elements with their real size. What each kind
// needs of its type:
//   texture, indexBuffer, virtualTexture: Release() (the device objects);
//     single objects come from QM_NEW, arrays from QM_NEW_ARRAY; the
//     callback releases (arrays: last element first) and then destroys and
//     frees.
//   cached and bezier textures: Release(); the object lives in a slot of the
//     "Cached qmTextures" or "Bezier Textures" slab and goes back to it.
//   vertexBuffer, genericData: destroyed and freed (QM_DELETE, arrays
//     QM_DELETE_ARRAY); polymorphic objects through their virtual destructor.
//   fontGlyph: Release() (its vertex buffer and texture); goes back to the
//     "Font Glyphs" slab.
//   renderObj, object: destroyed through the virtual destructor and freed;
//     a render object must have left its pass (m_listNode.m_list null).
//   animFrame: Unload() for unloadOnly (the frame's textures, under the
//     animation frames' lock), else the QM_NEW_ARRAY frame array is destroyed.
#pragma once

#include <new>
#include <type_traits>

#include "base/qmAssert.h"
#include "base/qmTypes.h"
#include "memory/qmEngineHeaps.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "render/qmRenderCommandList.h"

class qmRenderReleaseCommands {
public:
    // The release list being recorded: release list [game list index] (index
    // 0 while there is no render device).
    static qmRenderCommandList& GetCurrentList();

    template <typename T>
    static void ReleaseTexture(T* texture, bool array)
    {
        QM_ASSERT(texture);
        if (texture)
            RecordReleasable(texture, array, "ReleaseTexture");
    }
    template <typename T>
    static void ReleaseCachedTexture(T* texture)
    {
        QM_ASSERT(texture);
        if (texture && CheckSlot(BlockOf(texture), sizeof(T), qmEngineHeaps::s_cachedQmTextures, "ReleaseCachedTexture"))
            Record(&ReleaseToSlab<T, qmEngineHeaps::kCachedQmTextures>, texture);
    }
    template <typename T>
    static void ReleaseBezierTexture(T* texture)
    {
        QM_ASSERT(texture);
        if (texture && CheckSlot(BlockOf(texture), sizeof(T), qmEngineHeaps::s_bezierTextures, "ReleaseBezierTexture"))
            Record(&ReleaseToSlab<T, qmEngineHeaps::kBezierTextures>, texture);
    }
    template <typename T>
    static void ReleaseVertexBuffer(T* vertexBuffer, bool array)
    {
        QM_ASSERT(vertexBuffer);
        if (vertexBuffer)
            RecordDeletable(vertexBuffer, array, "ReleaseVertexBuffer");
    }
    template <typename T>
    static void ReleaseIndexBuffer(T* indexBuffer, bool array)
    {
        QM_ASSERT(indexBuffer);
        if (indexBuffer)
            RecordReleasable(indexBuffer, array, "ReleaseIndexBuffer");
    }
    template <typename T>
    static void ReleaseGenericData(T* genericData, bool array)
    {
        QM_ASSERT(genericData);
        if (genericData)
            RecordDeletable(genericData, array, "ReleaseGenericData");
    }
    template <typename T>
    static void ReleaseVirtualTexture(T* virtualTexture, bool array)
    {
        QM_ASSERT(virtualTexture);
        if (virtualTexture)
            RecordReleasable(virtualTexture, array, "ReleaseVirtualTexture");
    }
    template <typename T>
    static void ReleaseFontGlyph(T* fontGlyph)
    {
        QM_ASSERT(fontGlyph);
        if (fontGlyph && CheckSlot(BlockOf(fontGlyph), sizeof(T), qmEngineHeaps::s_fontGlyphs, "ReleaseFontGlyph"))
            Record(&ReleaseToSlab<T, qmEngineHeaps::kFontGlyphs>, fontGlyph);
    }
    template <typename T>
    static void ReleaseRenderObject(T* renderObj)
    {
        static_assert(std::has_virtual_destructor_v<T>, "render objects are deleted through their destructor");
        QM_ASSERT(renderObj);
        if (!renderObj)
            return;
        // Deleting an object its pass still lists would leave the pass with a
        // dangling member: such an object is kept.
        QM_ASSERT_TEXT(renderObj->m_listNode.m_list == nullptr, "renderObj->m_listNode.m_list == NULL",
                       "Deleting a render object from the render thread is not safe if the render object is still a "
                       "member of a render pass.");
        if (renderObj->m_listNode.m_list == nullptr && CheckBlock(BlockOf(renderObj), "ReleaseRenderObject"))
            Record(&DeleteSingle<T>, renderObj);
    }
    template <typename T>
    static void ReleaseObject(T* object)
    {
        static_assert(std::has_virtual_destructor_v<T>, "objects are deleted through their destructor");
        QM_ASSERT(object);
        if (object && CheckBlock(BlockOf(object), "ReleaseObject"))
            Record(&DeleteSingle<T>, object);
    }
    template <typename T>
    static void ReleaseAnimFrame(T* animFrame, bool unloadOnly)
    {
        QM_ASSERT(animFrame);
        if (!animFrame)
            return;
        if (unloadOnly)
            Record(&UnloadFrame<T>, animFrame);
        else if (CheckArray(animFrame, sizeof(T), "ReleaseAnimFrame"))
            Record(&DeleteArray<T>, animFrame);
    }

private:
    static void Record(qmRenderCallback callback, void* object);

    // Validation of what a callback will free (reported with the operation's
    // name on failure).
    static bool CheckBlock(const void* block, const char* operation);
    static bool CheckArray(const void* items, size_t elementSize, const char* operation);
    static bool CheckSlot(const void* block, size_t size, const qmSlabAllocatorBase* slab, const char* operation);

    template <typename T>
    static const void* BlockOf(const T* object)
    {
        if constexpr (std::is_polymorphic_v<T>)
            return dynamic_cast<const void*>(object);
        else
            return object;
    }

    template <typename T>
    static void RecordReleasable(T* object, bool array, const char* operation)
    {
        if (array) {
            if (CheckArray(object, sizeof(T), operation))
                Record(&ReleaseArray<T>, object);
        } else if (CheckBlock(BlockOf(object), operation)) {
            Record(&ReleaseSingle<T>, object);
        }
    }
    template <typename T>
    static void RecordDeletable(T* object, bool array, const char* operation)
    {
        if (array) {
            if (CheckArray(object, sizeof(T), operation))
                Record(&DeleteArray<T>, object);
        } else if (CheckBlock(BlockOf(object), operation)) {
            Record(&DeleteSingle<T>, object);
        }
    }

    // Release-list callbacks, run on the release-list thread.
    template <typename T>
    static void ReleaseSingle(void* object)
    {
        T* item = static_cast<T*>(object);
        item->Release();
        QM_DELETE(item);
    }
    template <typename T>
    static void ReleaseArray(void* object)
    {
        T* items = static_cast<T*>(object);
        const size_t count = ArrayCount(items);
        for (size_t i = count; i > 0; --i)
            items[i - 1].Release();
        QM_DELETE_ARRAY(items);
    }
    template <typename T>
    static void DeleteSingle(void* object)
    {
        QM_DELETE(static_cast<T*>(object));
    }
    template <typename T>
    static void DeleteArray(void* object)
    {
        QM_DELETE_ARRAY(static_cast<T*>(object));
    }
    template <typename T, u32 kSlab>
    static void ReleaseToSlab(void* object)
    {
        T* item = static_cast<T*>(object);
        void* slot = const_cast<void*>(BlockOf(item));
        item->Release();
        item->~T();
        if (qmSlabAllocatorBase* slab = qmEngineHeaps::GetSlab(kSlab))
            slab->Free(slot);
    }
    template <typename T>
    static void UnloadFrame(void* object)
    {
        static_cast<T*>(object)->Unload();
    }

    template <typename T>
    static size_t ArrayCount(const T* items)
    {
        const u8* block = reinterpret_cast<const u8*>(items) - qmMemoryDetail::kArrayPrefix;
        return *reinterpret_cast<const size_t*>(block);
    }
};
