// frMovingPlatform: a combat entity whose body is a box character
// (qmBoxCharacterComponent) moved along a spline by its embedded path
// follower; bodies standing on it ride along.
//
// The box comes from InitCollision: the "world_collision" part of its 3D
// mesh, else the "world_collision" box of its 2D animation, else the half
// extents its owner set (SetBoxHalfExtents). With collision streaming on,
// Update keeps the box only while the environment's camera is near: it is
// made and docked within 60 units (collide-as the rideable bit alone,
// collide-with nothing) and, once the platform is beyond 80 units, its masks
// are cleared and two frames later it is undocked and destroyed (coming near
// in between cancels that). Streaming is off at construction; code that
// makes a platform calls InitCollision and Dock itself (see DockBody).
//
// Type id 8. Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "framework/frCombatEntity.h"
#include "framework/frPathFollower.h"
#include "math/qmQuaternion.h"
#include "math/qmVec.h"
#include "physics/qmBoxCharacterComponent.h"
#include "render/qmAnimInstance.h"

class qmAnimMesh;
class qmPhysicsScene;
class qmSceneQuery;

class frMovingPlatform : public frCombatEntity {
public:
    static constexpr f32 kNearRadius = 60.0f;
    static constexpr f32 kFarRadius = 80.0f;
    static constexpr u8 kStreamOutFrames = 2;
    // Depth of a box made from a 2D animation.
    static constexpr f32 kFlatHalfDepth = 5.0f;

    frMovingPlatform(const void* desc, qmEntity* parent, qmPhysicsScene* scene, qmSceneQuery* sceneQuery,
                     void* creator, qmEnvironment* environment);
    // The factory's signature: builds the platform without a physics scene
    // and reports that it should not be used.
    frMovingPlatform(const void* desc, qmEntity* parent, qmEnvironment* environment);
    ~frMovingPlatform() override;

    // Collision streaming (when switched on), then the combat entity's update.
    void Update(f32 seconds) override;
    // Creates the box's controller from the mesh part, the animation's box or
    // the set half extents (see the class comment) and places the body at
    // the stored position. Nothing when none of them gives a box.
    virtual void InitCollision();

    // InitCollision, then docks the body (not owned) when it was made. True
    // when the body is docked.
    bool DockBody();
    // Takes the path (the follower places the platform on it).
    void InitPath(const frPathData& data) { m_pathFollower.Init(data); }

    void SetCollisionStreaming(bool on) { m_collisionStreaming = on ? 1 : 0; }
    bool IsCollisionStreaming() const { return m_collisionStreaming != 0; }
    u8 GetStreamCountdown() const { return m_streamCountdown; }
    void SetContactDamage(f32 damage) { m_contactDamage = damage; }
    f32 GetContactDamage() const { return m_contactDamage; }
    void SetAnimMesh(qmAnimMesh* mesh) { m_animMesh = mesh; }
    qmAnimMesh* GetAnimMesh() const { return m_animMesh; }
    void SetBoxHalfExtents(const qmVec& halfExtents) { m_boxHalfExtents = halfExtents; }
    const qmVec& GetBoxHalfExtents() const { return m_boxHalfExtents; }

    qmBoxCharacterComponent& GetBody() { return m_body; }
    qmAnimInstance& GetAnimation() { return m_animation; }
    frPathFollower& GetPathFollower() { return m_pathFollower; }

private:
    void InitMembers(qmPhysicsScene* scene);
    void UpdateStreaming();
    void CreateController(const qmVec& halfExtents);
    void ShowModel(bool visible);
    bool HalfExtentsFromMesh(qmVec& out);
    bool HalfExtentsFromAnimation(qmVec& out);

    // Hands the box's sweep contacts to the platform's contact list.
    struct ContactForwarder : qmControllerContactListener {
        void OnControllerContact(const qmPhysicsContact& contact) override
        {
            if (m_list)
                m_list->AddContact(contact);
        }
        frContactList* m_list = nullptr;
    };

    u8 m_collisionStreaming;
    u8 m_streamCountdown;
    ContactForwarder m_contactForwarder;
    qmBoxCharacterComponent m_body;
    qmAnimInstance m_animation;
    qmAnimMesh* m_animMesh;
    qmVec m_boxHalfExtents;
    frPathFollower m_pathFollower;
    qmQuaternion m_orientation;
    f32 m_contactDamage;
};
