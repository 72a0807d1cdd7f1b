// DemoCharacterCourse: a box character on a short course in the demo level,
// driven by controller 0 (left stick, d-pad or the arrow keys walk; Cross or
// Space jumps). The course, static boxes of the environment's physics scene
// at the back of the ground, is a ledge lower than the character's step
// height (climbed by walking), a one-way platform (jumped up through from
// below and stood on) and a wall higher than the step (it stops there).
//
// The character is an entity of the environment's root whose main component
// is a qmBoxCharacterComponent (gravity 30 units/s², ground stop on). It
// probes for pushable box characters (SetPushSwitch): a crate that is a box
// character with its controller flag set (SetControllerFlag(true)) and
// masks that meet kRunnerCollideAs / kRunnerCollideWith is pushed along.
// The course has one such crate on the ground left of the start: walking
// left into it pushes it along the lane.
// The entity owns the course's bodies and models; they go with it, before
// the physics scenes. The hook also sets the program's sweep masks (one-way
// bodies 8194, bodies that never block 100).
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"

class frEnvironment;
class qmBoxCharacterComponent;
class qmEntity;

namespace DemoCharacterCourse {

// Categories: the level geometry (and the course's solid boxes) 0x1, the
// dropped boxes 0x2, the character 0x8, one-way bodies 0x2000.
constexpr u64 kLevelGeometry = 0x1;
constexpr u64 kDroppedBoxes = 0x2;
constexpr u64 kRunnerCollideAs = 0x8;
constexpr u64 kOneWay = 0x2000;
constexpr u64 kRunnerCollideWith = kLevelGeometry | kDroppedBoxes | kRunnerCollideAs | kOneWay;
constexpr u64 kSweepSkipMask = 8194;
constexpr u64 kSweepSpecialMask = 100;

// Where the course stands (x from kStartX, lane z) and the character.
constexpr f32 kGroundTop = 0.62f;
constexpr f32 kLaneZ = -2.0f;
// Clear of the gate and crate at x 4 and the moving platform around x 0.
constexpr f32 kStartX = 10.5f;
constexpr f32 kHalfWidth = 0.25f;
constexpr f32 kHalfHeight = 0.45f;
constexpr f32 kStepHeight = 0.45f;
constexpr f32 kWalkSpeed = 3.0f;
constexpr f32 kJumpSpeed = 9.0f;
constexpr f32 kGravity = -30.0f;
// The pushable crate: a cube of half extent kCrateHalfExtent standing on the
// ground at kCrateX, its right face 1.0 left of the standing character's left
// face.
constexpr f32 kCrateHalfExtent = 0.3f;
constexpr f32 kCrateX = kStartX - 1.55f;
constexpr u64 kCrateCollideWith = kLevelGeometry | kRunnerCollideAs;

// What AddToLevel made (all null when it made nothing); the bodies belong
// to the runner entity.
struct Course {
    qmEntity* runner = nullptr;
    qmBoxCharacterComponent* body = nullptr;
    qmBoxCharacterComponent* crate = nullptr;
};

// Adds the character, its course and the crate to the environment's root
// (nothing without a root or a physics scene).
Course AddToLevel(frEnvironment* environment);

}  // namespace DemoCharacterCourse
