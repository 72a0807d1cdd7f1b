// The foundation stack: a process-wide stack of up to 32 coordinate frames
// (position, rotation, scale). Code that places objects relative to a parent
// pushes the parent's frame; values built while it is on the stack are
// composed with the top frame. Game thread only; no lock.
#pragma once

#include "base/qmTypes.h"
#include "math/qmMatrix44.h"
#include "math/qmQuaternion.h"
#include "math/qmVec.h"

class qmFoundationStack {
public:
    // Composition flags.
    enum {
        kFlag_Position = 0x01,          // add the top frame's position
        kFlag_Rotation = 0x02,          // compose with the top frame's rotation
        kFlag_Scale = 0x04,             // compose with the top frame's scale
        kFlag_NoScalePosition = 0x08,   // with kFlag_Scale: do not scale the position
        kFlag_NoRotatePosition = 0x10,  // with kFlag_Rotation: do not rotate the position
        kFlag_NoComposeScale = 0x20,    // with kFlag_Scale: do not compose the scale
        kFlag_NoComposeRotation = 0x40, // with kFlag_Rotation: do not compose the rotation
        kFlag_All = kFlag_Position | kFlag_Rotation | kFlag_Scale,
    };

    enum { kMaxFrames = 32 };

    struct Frame {
        qmVec position;
        qmQuaternion rotation;
        qmVec scale;
    };

    // Composes the frame with the top one under the flags and pushes the
    // result. The first frame of an empty stack is stored unchanged. A full
    // stack is reported and left unchanged.
    static void Push(const qmVec& position, const qmQuaternion& rotation, const qmVec& scale, u32 flags);
    // Removes the top frame; an empty stack is reported and stays empty.
    static void Pop();
    // Empties the stack, whatever it held.
    static void Reset();

    // The top frame, or the identity frame when the stack is empty.
    static void GetTop(qmVec& position, qmQuaternion& rotation, qmVec& scale);
    // translation x rotation x scale of the top frame (identity when empty).
    static void GetTopMatrix(qmMatrix44& out);
    // The matrix of (position + top position, top rotation x rotation,
    // scale x top scale); the position is neither rotated nor scaled.
    static void ComposeMatrix(const qmVec& position, const qmQuaternion& rotation, const qmVec& scale, qmMatrix44& out);
    // Composes local values with the top frame as Push does, except that the
    // scale flag never scales the position. The rotation is normalised. The
    // three frame outputs may be null; the matrix is always written.
    static void Transform(const qmVec& position, const qmQuaternion& rotation, const qmVec& scale, qmVec* outPosition,
                          qmQuaternion* outRotation, qmVec* outScale, u32 flags, qmMatrix44& outMatrix);
    static void TransformToMatrix(const qmVec& position, const qmQuaternion& rotation, const qmVec& scale, u32 flags,
                                  qmMatrix44& outMatrix);

    // Number of frames on the stack.
    static s32 GetDepth() { return s_stackPos + 1; }

private:
    static void BuildMatrix(const qmVec& position, const qmQuaternion& rotation, const qmVec& scale, qmMatrix44& out);

    static Frame s_stack[kMaxFrames];
    static s8 s_stackPos;
};
