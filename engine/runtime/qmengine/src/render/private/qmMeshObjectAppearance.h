// The appearance setters qmAnimMesh and qmStaticMesh apply to every render
// object on their list (each a qmRenderObjectGAnimMesh).
#pragma once

#include "base/qmTypes.h"
#include "render/qmRenderObject.h"
#include "render/qmRenderObjectGAnimMesh.h"

namespace qmMeshObjectAppearance {

// Casts the node's owner straight to qmRenderObjectGAnimMesh, so every list passed to these
// setters must hold only that type.
inline qmRenderObjectGAnimMesh* ObjectOf(qmRenderObjectListNode* node)
{
    return static_cast<qmRenderObjectGAnimMesh*>(node->m_owner);
}

template <typename Fn>
inline void ForEach(const qmRenderObjectList& objects, Fn fn)
{
    // Visits each object once in list order; an empty list does nothing.
    for (qmRenderObjectListNode* node = objects.m_head; node; node = node->m_next)
        fn(*ObjectOf(node));
}

inline void SetLightMask(const qmRenderObjectList& objects, u32 mask)
{
    ForEach(objects, [mask](qmRenderObjectGAnimMesh& object) { object.GetLightReceiver().SetLightMask(mask); });
}

inline void SetLightTint(const qmRenderObjectList& objects, f32 r, f32 g, f32 b, f32 a)
{
    ForEach(objects, [=](qmRenderObjectGAnimMesh& object) { object.GetLightReceiver().SetTint(r, g, b, a); });
}

inline void SetDofMultiplier(const qmRenderObjectList& objects, f32 multiplier)
{
    ForEach(objects, [multiplier](qmRenderObjectGAnimMesh& object) { object.m_dofMultiplier = multiplier; });
}

// Indices past 6 draw as 6.
inline void SetShadingIndex(const qmRenderObjectList& objects, u8 index)
{
    // Clamped once, outside the loop: index 9 stores 6 in every object, and index 3 stays 3.
    const u8 clamped = index > 6 ? 6 : index;
    ForEach(objects, [clamped](qmRenderObjectGAnimMesh& object) { object.m_shadingIndex = clamped; });
}

inline void SetShadingValue(const qmRenderObjectList& objects, f32 value)
{
    ForEach(objects, [value](qmRenderObjectGAnimMesh& object) { object.m_shadingValue = value; });
}

inline void SetDrawFlags(const qmRenderObjectList& objects, u32 bits, bool on)
{
    ForEach(objects, [bits, on](qmRenderObjectGAnimMesh& object) {
        // Sets or clears only the given bits: flags 0b0101 with bits 0b0100 and on false become
        // 0b0001, and all other bits keep their values.
        object.m_drawFlags = on ? (object.m_drawFlags | bits) : (object.m_drawFlags & ~bits);
    });
}

}  // namespace qmMeshObjectAppearance
