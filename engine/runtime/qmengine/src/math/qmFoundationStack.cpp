/*
 * Keeps a process-wide stack of coordinate frames in static storage, where a position of -1 means
 * empty. Push composes each new frame with the current top under the flags, so the top always
 * holds the accumulated frame. Transform, ComposeMatrix and GetTopMatrix read the top without
 * changing it and turn frames into matrices through BuildMatrix. Each Push needs a matching Pop,
 * and Reset empties the stack at once.
 */
#include "math/qmFoundationStack.h"

#include "base/qmAssert.h"

qmFoundationStack::Frame qmFoundationStack::s_stack[qmFoundationStack::kMaxFrames];
// An s8 is wide enough for positions -1 to 31.
s8 qmFoundationStack::s_stackPos = -1;

void qmFoundationStack::Push(const qmVec& position, const qmQuaternion& rotation, const qmVec& scale, u32 flags)
{
    // The first frame ignores the flags, since there is no parent to compose with.
    if (s_stackPos < 0) {
        s_stackPos = 0;
        s_stack[0].position = position;
        s_stack[0].rotation = rotation;
        s_stack[0].scale = scale;
        return;
    }

    QM_ASSERT_TEXT(s_stackPos + 1 < static_cast<s32>(QM_ARRAY_COUNT(s_stack)), "s_stackPos + 1 < QM_ARRAY_SIZE(s_stack)",
                   "No more space on the foundation stack!");
    if (s_stackPos + 1 >= static_cast<s32>(QM_ARRAY_COUNT(s_stack))) {
        return;
    }

    const Frame& top = s_stack[s_stackPos];
    qmVec p = position;
    qmQuaternion r = rotation;
    qmVec s = scale;
    // The order is scale, then rotate, then offset. With top position (10,0,0), identity rotation
    // and scale 2, pushing position (1,0,0) with kFlag_All stores position (12,0,0) and a scale
    // twice the given one.
    if (flags & kFlag_Scale) {
        if (!(flags & kFlag_NoComposeScale)) {
            s = qmVecMul(s, top.scale);
        }
        if (!(flags & kFlag_NoScalePosition)) {
            p = qmVecMul(p, top.scale);
        }
    }
    if (flags & kFlag_Rotation) {
        if (!(flags & kFlag_NoComposeRotation)) {
            // The parent rotation is passed as the first operand to Multiply.
            qmQuaternion::Multiply(top.rotation, r, r);
        }
        if (!(flags & kFlag_NoRotatePosition)) {
            qmQuaternion::RotateVector(top.rotation, p, p);
        }
    }
    if (flags & kFlag_Position) {
        p += top.position;
    }

    ++s_stackPos;
    s_stack[s_stackPos].position = p;
    s_stack[s_stackPos].rotation = r;
    s_stack[s_stackPos].scale = s;
}

void qmFoundationStack::Pop()
{
    QM_ASSERT(s_stackPos >= 0);
    if (s_stackPos >= 0) {
        --s_stackPos;
    }
}

void qmFoundationStack::Reset()
{
    s_stackPos = -1;
}

void qmFoundationStack::GetTop(qmVec& position, qmQuaternion& rotation, qmVec& scale)
{
    if (s_stackPos < 0) {
        position.Set(0.0f, 0.0f, 0.0f);
        rotation.SetIdentity();
        scale.Set(1.0f, 1.0f, 1.0f);
        return;
    }
    const Frame& top = s_stack[s_stackPos];
    position = top.position;
    rotation = top.rotation;
    scale = top.scale;
}

void qmFoundationStack::BuildMatrix(const qmVec& position, const qmQuaternion& rotation, const qmVec& scale,
                                    qmMatrix44& out)
{
    qmQuaternion::ToMatrix(rotation, out);
    const f32 s[3] = {scale.x, scale.y, scale.z};
    for (u32 r = 0; r < 3; ++r) {
        for (u32 c = 0; c < 3; ++c) {
            // Column c is multiplied by scale c, which scales before rotating; the translation is
            // written last.
            out.m[4 * r + c] = out.m[4 * r + c] * s[c];
        }
    }
    out.SetTranslation(position);
}

void qmFoundationStack::GetTopMatrix(qmMatrix44& out)
{
    if (s_stackPos < 0) {
        out.SetIdentity();
        return;
    }
    const Frame& top = s_stack[s_stackPos];
    BuildMatrix(top.position, top.rotation, top.scale, out);
}

void qmFoundationStack::ComposeMatrix(const qmVec& position, const qmQuaternion& rotation, const qmVec& scale,
                                      qmMatrix44& out)
{
    qmVec p = position;
    qmQuaternion r = rotation;
    qmVec s = scale;
    // Unlike Push and Transform, all three parts are composed here with no flags, and the position
    // is only offset.
    if (s_stackPos >= 0) {
        const Frame& top = s_stack[s_stackPos];
        p += top.position;
        s = qmVecMul(s, top.scale);
        qmQuaternion::Multiply(top.rotation, r, r);
    }
    qmQuaternion::Normalize(r, r);
    BuildMatrix(p, r, s, out);
}

void qmFoundationStack::Transform(const qmVec& position, const qmQuaternion& rotation, const qmVec& scale,
                                  qmVec* outPosition, qmQuaternion* outRotation, qmVec* outScale, u32 flags,
                                  qmMatrix44& outMatrix)
{
    qmVec p = position;
    qmQuaternion r = rotation;
    qmVec s = scale;
    if (s_stackPos >= 0) {
        const Frame& top = s_stack[s_stackPos];
        // The scale flag only composes the scale here; the position is not scaled.
        if ((flags & kFlag_Scale) && !(flags & kFlag_NoComposeScale)) {
            s = qmVecMul(s, top.scale);
        }
        if (flags & kFlag_Rotation) {
            if (!(flags & kFlag_NoComposeRotation)) {
                qmQuaternion::Multiply(top.rotation, r, r);
            }
            if (!(flags & kFlag_NoRotatePosition)) {
                qmQuaternion::RotateVector(top.rotation, p, p);
            }
        }
        if (flags & kFlag_Position) {
            p += top.position;
        }
    }
    // The rotation is normalised whether or not the stack is empty, so that the outputs and the
    // matrix get a unit quaternion.
    qmQuaternion::Normalize(r, r);
    if (outPosition) {
        *outPosition = p;
    }
    if (outRotation) {
        *outRotation = r;
    }
    if (outScale) {
        *outScale = s;
    }
    BuildMatrix(p, r, s, outMatrix);
}

void qmFoundationStack::TransformToMatrix(const qmVec& position, const qmQuaternion& rotation, const qmVec& scale,
                                          u32 flags, qmMatrix44& outMatrix)
{
    Transform(position, rotation, scale, nullptr, nullptr, nullptr, flags, outMatrix);
}
