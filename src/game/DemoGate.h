// DemoGate: a hinged gate and a pushable crate in the demo level's lane.
//
// The gate is a flat dynamic panel hanging from a hinge joint to the world
// along z at its top edge: what runs into it from the side swings it up, and
// gravity swings it back (limits of +-kSwingLimit radians). The crate is a
// dynamic box marked pushable (it slides when pushed and never tips or
// leaves its lane). Both collide with the level geometry (the gate hangs
// clear of it) and with everything that carries kCollideAs, the dropped
// boxes among them; the character's box pushes them like any body.
//
// So that the level shows the gate at work without a player, the crate is
// shoved every kShoveSeconds, in turn towards the gate (which it swings) and
// back to where it started. Each is drawn with the level's crate model
// following its body.
//
// A component of the game environment: the environment updates it every
// frame and deletes it (its bodies and joint first) before its physics
// scene goes.
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "math/qmVec.h"

class frEnvironment;
class qmPhysicsJoint;
class qmPhysicsScene;
class qmRigidBodyComponent;
class qmStaticMesh;

class DemoGate : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)

public:
    static constexpr f32 kGroundTop = 0.62f;
    static constexpr f32 kLaneZ = -1.4f;
    // Where the hinge stands in the demo level.
    static constexpr f32 kDemoHingeX = 4.0f;
    // The panel: thin along x, kGateHeight tall, across the lane in z.
    static constexpr f32 kGateHalfThickness = 0.05f;
    static constexpr f32 kGateHeight = 1.0f;
    static constexpr f32 kGateHalfDepth = 0.5f;
    // Left clear between the panel's lower edge and the ground.
    static constexpr f32 kGateClearance = 0.06f;
    static constexpr f32 kSwingLimit = 1.4f;
    static constexpr f32 kCrateHalfExtent = 0.2f;
    // The crate starts this far before the hinge (towards -x).
    static constexpr f32 kCrateDistance = 1.2f;
    static constexpr f32 kShoveSeconds = 4.0f;
    static constexpr f32 kShoveSpeed = 5.0f;
    static constexpr u64 kLevelGeometry = 0x1;
    static constexpr u64 kCollideAs = 0x2;

    // Adds the gate to the game environment of the demo level (see
    // DemoMeshes::IsForLevel); any other level, or an environment without a
    // physics scene, gets none. Returns it (owned by the environment).
    static DemoGate* AddTo(const char* levelName, frEnvironment* environment);

    // The gate hinged at (hingeX, top of the panel) in the lane, the crate
    // before it, both at rest; drawn when the level's package is loaded.
    DemoGate(qmPhysicsScene* scene, f32 hingeX);
    ~DemoGate() override;
    DemoGate(const DemoGate&) = delete;
    DemoGate& operator=(const DemoGate&) = delete;

    // The shoves, then the models onto their bodies.
    void Update(f32 seconds) override;

    qmRigidBodyComponent* GetGate() const { return m_gate; }
    qmRigidBodyComponent* GetCrate() const { return m_crate; }
    qmPhysicsJoint* GetHinge() const { return m_hinge; }
    // The hinge's point in the world.
    const qmVec& GetPivot() const { return m_pivot; }
    // The gate's turn about the hinge (about z), in radians; positive when
    // its lower edge swings towards +x.
    f32 GetSwingAngle() const;
    // Switches the demo's own shoves off (tests push the gate themselves).
    void SetShoving(bool shoving) { m_shoving = shoving ? 1 : 0; }

private:
    void Shove();

    qmPhysicsScene* m_scene;
    qmRigidBodyComponent* m_gate;
    qmRigidBodyComponent* m_crate;
    qmPhysicsJoint* m_hinge;
    qmStaticMesh* m_gateModel;
    qmStaticMesh* m_crateModel;
    qmVec m_pivot;
    qmVec m_crateStart;
    f32 m_untilShove;
    u32 m_shoves;
    u8 m_shoving;
};
