// Frame-shape conversions: the hit shapes drawn on a 2D animation frame (a
// circle or a rotated box, in animation pixels) turned into the world-space
// sphere and oriented box that physics queries take. The animation instance
// is described by its offset and scale only, so this needs nothing of the
// renderer.
#pragma once

#include "base/qmTypes.h"
#include "math/qmQuaternion.h"
#include "math/qmVec.h"

struct qmOrientedBox;
struct qmSphere;

// World units per animation pixel.
constexpr f32 kFrameShapeScale = 0.01038961f;

// A circle on a frame: centre (x, y) and radius, in pixels.
struct qmFrameCircle {
    f32 x = 0.0f;
    f32 y = 0.0f;
    f32 radius = 0.0f;
};

// A box on a frame: centre (x, y), width and height in pixels, and its angle
// in degrees.
struct qmFrameBox {
    f32 x = 0.0f;
    f32 y = 0.0f;
    f32 width = 0.0f;
    f32 height = 0.0f;
    f32 rotation = 0.0f;
};

// The owner entity's world transform. A negative scale x faces left.
struct qmFrameShapeOwner {
    qmVec position;
    qmVec scale = qmVec(1.0f, 1.0f, 1.0f);
    qmQuaternion rotation;
};

// The animation instance drawing the frame: its offset (world units) and
// scale; the default is what an owner without an instance uses.
struct qmFrameShapeInstance {
    qmVec offset;
    f32 scaleX = 1.0f;
    f32 scaleY = 1.0f;
};

// centre = owner position + instance offset + extra offset + the circle's
// centre in world units under the instance's and the owner's scales; the
// radius scales with the x scales (its size, whichever way the owner faces).
void MakeSphereFromFrameShape(const qmFrameCircle& circle, const qmFrameShapeOwner& owner,
                              const qmFrameShapeInstance& instance, const qmVec& extraOffset, qmSphere& out);

// The box's offset (instance offset + extra offset + its centre under the
// instance's, the caller's and the owner's scales) turned by the owner's
// rotation after the caller's, plus the owner's position, is the centre. Half
// extents are the scaled width and height halved (always positive) and 5 in
// z; the rotation is the combined rotation followed, innermost, by a turn
// about z by the box's angle, negated when the owner faces left.
void MakeOrientedBoxFromFrameShape(const qmFrameBox& box, const qmFrameShapeOwner& owner,
                                   const qmFrameShapeInstance& instance, const qmVec& extraOffset,
                                   const qmQuaternion& callerRotation, f32 callerScaleX, f32 callerScaleY,
                                   qmOrientedBox& out);
