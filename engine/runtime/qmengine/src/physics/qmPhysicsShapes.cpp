/*
 * Converts circles and boxes drawn on a frame into world-space spheres and oriented boxes. Pixel
 * values are multiplied by kFrameShapeScale and by the instance, caller and owner scales, then
 * placed relative to the owner. The box version also combines the rotations and mirrors the box's
 * angle when the owner faces left.
 */
#include "physics/qmPhysicsShapes.h"

#include <cmath>

#include "math/qmMatrix44.h"
#include "math/qmOrientedBox.h"
#include "math/qmSphere.h"

namespace {

// Converts qmFrameBox::rotation from degrees to radians.
constexpr f32 kDegreesToRadians = 3.14159265358979f / 180.0f;
// Half depth in z given to every box, since frames carry no depth.
constexpr f32 kBoxHalfDepth = 5.0f;

}  // namespace

void MakeSphereFromFrameShape(const qmFrameCircle& circle, const qmFrameShapeOwner& owner,
                              const qmFrameShapeInstance& instance, const qmVec& extraOffset, qmSphere& out)
{
    const f32 sx = kFrameShapeScale * instance.scaleX * owner.scale.x;
    const f32 sy = kFrameShapeScale * instance.scaleY * owner.scale.y;
    out.m_centre = owner.position + instance.offset + extraOffset + qmVec(circle.x * sx, circle.y * sy, 0.0f);
    // fabs keeps the radius positive under a negative scale: with owner scale x -1 and a 10 px
    // radius, the result is about 0.104, not -0.104.
    out.m_radius = std::fabs(circle.radius * sx);
}

void MakeOrientedBoxFromFrameShape(const qmFrameBox& box, const qmFrameShapeOwner& owner,
                                   const qmFrameShapeInstance& instance, const qmVec& extraOffset,
                                   const qmQuaternion& callerRotation, f32 callerScaleX, f32 callerScaleY,
                                   qmOrientedBox& out)
{
    const f32 sx = kFrameShapeScale * instance.scaleX * callerScaleX * owner.scale.x;
    const f32 sy = kFrameShapeScale * instance.scaleY * callerScaleY * owner.scale.y;
    const qmVec offset = instance.offset + extraOffset + qmVec(box.x * sx, box.y * sy, 0.0f);

    qmQuaternion turn;
    qmQuaternion::Multiply(owner.rotation, callerRotation, turn);
    qmVec turned;
    qmQuaternion::RotateVector(turn, offset, turned);

    f32 angle = box.rotation * kDegreesToRadians;
    // When the owner faces left the box is mirrored, so its angle is negated.
    if (owner.scale.x < 0.0f)
        angle = -angle;
    qmQuaternion rotation;
    qmQuaternion::Multiply(turn, qmQuaternion::FromAxisAngle(angle, qmVec(0.0f, 0.0f, 1.0f)), rotation);
    qmMatrix44 matrix;
    qmQuaternion::ToMatrix(rotation, matrix);

    // fabs keeps each half extent positive under a mirrored scale.
    const qmVec halfExtents(std::fabs(box.width * sx) * 0.5f, std::fabs(box.height * sy) * 0.5f, kBoxHalfDepth);
    out.Set(owner.position + turned, halfExtents, matrix);
}
