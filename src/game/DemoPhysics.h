// DemoPhysics: boxes of the demo level that fall onto its collision. Every
// kDropSeconds the next of kBoxes dynamic box bodies of the world's physics
// scene (made at its first drop) is put above the ground near the camera, a
// little ahead of it in the direction it pans, and let fall
// (at the scene's 30 units/s²); it comes to rest on the level's collision
// mesh. Each is drawn with the level's crate model following its body.
//
// The boxes collide as category kCollideAs with the level geometry (bit 0),
// with each other and with what can be ridden (kRideable, the moving
// platform, which carries a box that lands on it). The first time each box comes to rest the log says
// where. The world makes it once the level is loaded and deletes it before
// its physics scenes go.
#pragma once

#include "base/qmTypes.h"
#include "math/qmVec.h"

class qmPhysicsScene;
class qmRigidBodyComponent;
class qmStaticMesh;

class DemoPhysics {
public:
    static constexpr u32 kBoxes = 6;
    static constexpr f32 kDropSeconds = 1.5f;
    static constexpr f32 kHalfExtent = 0.125f;
    static constexpr f32 kDropHeight = 2.4f;
    static constexpr u64 kLevelGeometry = 0x1;
    static constexpr u64 kCollideAs = 0x2;
    // frEntity::kRideableMask.
    static constexpr u64 kRideable = 1ull << 34;

    explicit DemoPhysics(qmPhysicsScene* scene);
    ~DemoPhysics();
    DemoPhysics(const DemoPhysics&) = delete;
    DemoPhysics& operator=(const DemoPhysics&) = delete;

    // Drops the next box when its time comes, then moves each model onto its
    // body.
    void Update(f32 seconds, const qmVec& cameraPosition);

    qmRigidBodyComponent* GetBox(u32 index) const { return index < kBoxes ? m_boxes[index] : nullptr; }

private:
    void Drop(u32 index, const qmVec& cameraPosition, f32 cameraSpeed);

    qmPhysicsScene* m_scene;
    qmRigidBodyComponent* m_boxes[kBoxes];
    qmStaticMesh* m_models[kBoxes];
    // Dropped on its first fall and not yet reported at rest.
    u8 m_watchRest[kBoxes];
    f32 m_untilDrop;
    qmVec m_lastCamera;
    bool m_hasLastCamera;
    u32 m_next;
    u32 m_drops;
};
