// qmVertexBuffer: a vertex buffer typed by its vertex record (qmVertexTypes.h),
// which gives the vertex id and the stride.
//
//   qmVertexBuffer<qmVertexPosColor> lines(64, qmVertexBufferBase::kUsageDynamic, "Debug Lines");
//   qmVertexPosColor* v = lines.LockVertices(0);   // this frame's copy
//
// Both forms require a debug name; (count, name) makes a static buffer.
#pragma once

#include "render/qmVertexBufferBase.h"
#include "render/qmVertexTypes.h"

template <typename TVertex>
class qmVertexBuffer : public qmVertexBufferBase {
public:
    typedef TVertex Vertex;
    static constexpr s32 kVertexId = TVertex::kVertexId;
    static constexpr u32 kStride = sizeof(TVertex);

    qmVertexBuffer(u32 count, u32 usage, const char* debugName)
    {
        InitTyped(kVertexId, kStride, count, usage, debugName);
    }
    qmVertexBuffer(u32 count, const char* debugName) { InitTyped(kVertexId, kStride, count, 0, debugName); }

    // Lock, typed (null on failure).
    TVertex* LockVertices(u32 seed) { return static_cast<TVertex*>(Lock(seed)); }
};

// The position-only buffer under its usual name.
typedef qmVertexBuffer<qmVertexPos> qmVertexBuffer12;
