// qmPhysicsScene: one simulated Bullet world with the engine's bookkeeping
// around it: the factories of the four body shapes the game uses, the list of
// entity queriers answered inside each step, and the contact dispatch that
// hands every contact point to the physics components of both bodies.
//
// Every body is registered with Bullet's filter group and mask at -1; the
// 64-bit collision masks live in the physics component (the body's user
// pointer) and an overlap filter installed on the pair cache applies them
// (qmPhysicsFilter.h).
//
// Step runs, in order: the world step (at most one fixed substep of 1/60 s),
// one more collision detection pass, every registered querier's queries,
// the contact dispatch, and the world's debug drawing.
//
// Created and owned by qmPhysicsSystem; the components made here must be
// destroyed (which removes their bodies) before the scene. Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"
#include "math/qmVec.h"
#include "physics/qmCollisionMask.h"
#include "physics/qmControllerManager.h"

class btBroadphaseInterface;
class btCollisionDispatcher;
class btDefaultCollisionConfiguration;
class btDiscreteDynamicsWorld;
class btGhostPairCallback;
class btOverlapFilterCallback;
class btSequentialImpulseConstraintSolver;
class qmComponentContainer;
class qmEntityQuerier;
class qmBoxCharacterComponent;
class qmPhysicsCharacterController;
struct qmCharacterControllerDesc;
class btTypedConstraint;
class qmPhysicsComponent;
class qmPhysicsJoint;
struct qmJointDesc;
class qmPhysicsSystem;
class qmRigidBodyComponent;

// A triangle mesh given by its caller: vertexCount vertices of three floats
// and triangleCount triangles of three u32 vertex indices. The arrays must
// outlive the body made from them.
struct qmStaticCollisionMesh {
    u32 vertexCount = 0;
    const f32* vertices = nullptr;
    u32 triangleCount = 0;
    const u32* indices = nullptr;
};

class qmPhysicsScene {
public:
    static constexpr f32 kGravityY = -30.0f;
    static constexpr f32 kFixedStep = 1.0f / 60.0f;
    static constexpr f32 kCollisionMargin = 0.04f;
    static constexpr s32 kSolverIterations = 20;
    static constexpr s32 kPoolSize = 4096;

    explicit qmPhysicsScene(qmPhysicsSystem* system);
    // Deletes the ghost-pair callback, the world, the solver, the collision
    // configuration, the dispatcher and the broadphase, in that order.
    ~qmPhysicsScene();
    qmPhysicsScene(const qmPhysicsScene&) = delete;
    qmPhysicsScene& operator=(const qmPhysicsScene&) = delete;

    bool IsEnabled() const { return m_enabled != 0; }
    void SetEnabled(bool enabled) { m_enabled = enabled ? 1 : 0; }
    qmVec GetGravity() const;
    btDiscreteDynamicsWorld* GetWorld() const { return m_world; }
    qmPhysicsSystem* GetSystem() const { return m_system; }
    f32 GetCollisionMargin() const { return m_collisionMargin; }

    // Convex bodies: mass 1 when dynamic, else 0 (then kinematic and static).
    // The owner may be null. Null when a dimension is not positive.
    qmRigidBodyComponent* CreateSphereBody(qmComponentContainer* owner, f32 radius, bool dynamic);
    // height: of the cylinder part.
    qmRigidBodyComponent* CreateCapsuleBody(qmComponentContainer* owner, f32 radius, f32 height, bool dynamic);
    qmRigidBodyComponent* CreateBoxBody(qmComponentContainer* owner, f32 halfX, f32 halfY, f32 halfZ, bool dynamic,
                                        f32 unused = 0.0f);
    // A joint of desc's type between its bodies (null, reported, for an
    // unknown type or a missing body); deleting the joint takes it out.
    qmPhysicsJoint* CreateJoint(qmComponentContainer* owner, const qmJointDesc& desc);
    void RemoveJoint(btTypedConstraint* constraint);
    // Builds a box body for an existing component (which drops any body it
    // had first); false when a half extent is not positive.
    bool AttachBoxBody(qmRigidBodyComponent* component, f32 halfX, f32 halfY, f32 halfZ, bool dynamic,
                       f32 unused = 0.0f);
    // A BVH triangle-mesh body over the caller's arrays (level collision),
    // with internal-edge smoothing. Null for an empty mesh or an index that
    // names no vertex.
    qmRigidBodyComponent* CreateStaticMesh(qmComponentContainer* owner, const qmStaticCollisionMesh& mesh,
                                           const qmCollisionMask& mask, f32 unused, bool dynamic);
    // Takes the component's body out of the world (the component keeps it).
    void RemoveBody(qmPhysicsComponent* component);

    // Appends the querier (through its scene node); its pending queries are
    // answered inside each Step, in list order.
    void AddEntityQuerier(qmEntityQuerier* querier);
    void RemoveEntityQuerier(qmEntityQuerier* querier);
    const qmList<qmEntityQuerier>& GetEntityQueriers() const { return m_queriers; }

    // A character controller for the component (Physics heap), added to the
    // manager list of the description's priority.
    qmPhysicsCharacterController* CreateCharacterController(qmComponentContainer* owner,
                                                            qmBoxCharacterComponent* component,
                                                            const qmCharacterControllerDesc& desc);
    // Takes the component out of its list, then deletes the controller.
    void DestroyCharacterController(qmBoxCharacterComponent* component, qmPhysicsCharacterController* controller);
    // Deletes a controller whose scene is gone.
    static void DeleteCharacterController(qmPhysicsCharacterController* controller);
    qmControllerManager& GetControllerManager() { return m_controllerManager; }

    // One simulation step of t seconds: the character controllers' pre-pass,
    // the world step, queries and contacts, then the controllers' post-pass.
    void Step(f32 t);

private:
    class ContactDispatcher;

    btBroadphaseInterface* m_broadphase;
    qmPhysicsSystem* m_system;
    btDefaultCollisionConfiguration* m_configuration;
    btCollisionDispatcher* m_dispatcher;
    btGhostPairCallback* m_ghostPairCallback;
    btSequentialImpulseConstraintSolver* m_solver;
    btDiscreteDynamicsWorld* m_world;
    ContactDispatcher* m_contactDispatcher;
    btOverlapFilterCallback* m_filter;
    u8 m_enabled;
    f32 m_collisionMargin;
    qmList<qmEntityQuerier> m_queriers;
    qmControllerManager m_controllerManager;
};
