// qmPhysicsJoint: a constraint between two rigid bodies of one scene (or one
// body and the world), built from a qmJointDesc: point-to-point, generic
// six-degree-of-freedom, hinge, slider or cone-twist. The component owns the
// Bullet constraint; its owner keeps and deletes it, and both bodies must
// outlive it. The body operations of qmPhysicsComponent mean nothing for a
// joint: each reports and returns a neutral value.
#pragma once

#include "base/qmTypes.h"
#include "math/qmMatrix44.h"
#include "physics/qmPhysicsComponent.h"

class btTypedConstraint;
class qmPhysicsScene;
class qmRigidBodyComponent;

enum qmJointType : u32 {
    qmJointType_PointToPoint = 0,
    qmJointType_SixDof = 1,
    qmJointType_Hinge = 2,
    qmJointType_Slider = 3,
    qmJointType_ConeTwist = 4,
};

// Filled by the caller: the head, then the body of its type. Angles are in
// radians; angular limits are normalised to -pi..pi when the joint is built.
struct qmJointDesc {
    struct PointToPoint {
        f32 pivotInA[3];
        f32 pivotInB[3];  // not used without body B
        f32 tau;
        f32 impulseClamp;
        f32 damping;
    };
    // Pivot and axis in world space; carried into each body's frame.
    struct Hinge {
        f32 pivot[3];
        f32 axis[3];
        f32 lowerLimit;
        f32 upperLimit;
        f32 limitSoftness;
        f32 biasFactor;
        f32 relaxationFactor;
        u8 enableAngularMotor;
        f32 motorTargetVelocity;
        f32 motorMaxImpulse;
        u8 useReferenceFrameA;
    };
    struct SixDof {
        f32 linearLowerLimit[3];
        f32 linearUpperLimit[3];
        f32 angularLowerLimit[3];
        f32 angularUpperLimit[3];
        u8 useLinearReferenceFrameA;
    };
    struct Slider {
        f32 lowerLinearLimit;
        f32 upperLinearLimit;
        f32 lowerAngularLimit;
        f32 upperAngularLimit;
        u8 useLinearReferenceFrameA;
    };
    struct ConeTwist {
        f32 swingSpan1;
        f32 swingSpan2;
        f32 twistSpan;
        f32 limitSoftness;
        f32 biasFactor;
        f32 relaxationFactor;
    };
    // Six-degree, slider and cone-twist joints: frames in each body's space
    // (rotation rows, translation in the fourth column); frame B is not used
    // without body B.
    struct Framed {
        qmMatrix44 frameA;
        qmMatrix44 frameB;
        union {
            SixDof sixDof;
            Slider slider;
            ConeTwist coneTwist;
        };
    };

    qmRigidBodyComponent* bodyA = nullptr;  // required
    qmRigidBodyComponent* bodyB = nullptr;  // null: a joint to the world
    u32 type = qmJointType_PointToPoint;
    u8 disableCollisions = 0;  // the two bodies do not collide with each other
    union {
        Framed framed{};
        PointToPoint pointToPoint;
        Hinge hinge;
    };
};

class qmPhysicsJoint : public qmPhysicsComponent {
    QM_COMPONENT_TYPE(qmPhysicsComponent)

public:
    // Builds the constraint the description names, adds it to the scene's
    // world (with the disable-collisions switch) and wraps it in a joint
    // made on the "Physics" heap. An unknown type, a missing body A or a body
    // without its Bullet body is reported and gives null.
    static qmPhysicsJoint* Create(qmPhysicsScene* scene, qmComponentContainer* owner, const qmJointDesc& desc);
    // Takes the constraint out of the scene's world (null: nothing).
    static void RemoveFromScene(qmPhysicsScene* scene, btTypedConstraint* constraint);

    qmPhysicsJoint(qmComponentContainer* owner, qmPhysicsScene* scene);
    // Removes the constraint from the world and deletes it; the bodies are
    // not touched.
    ~qmPhysicsJoint() override;
    qmPhysicsJoint(const qmPhysicsJoint&) = delete;
    qmPhysicsJoint& operator=(const qmPhysicsJoint&) = delete;

    void Update(f32) override {}
    bool HasBody() const override { return m_constraint != nullptr && m_bodyA != nullptr; }
    void GetOrientation(qmQuaternion& out) const override;
    void GetPosition(qmVec& out) const override;
    void SetPosition(const qmVec& position) override;
    void SetOrientation(const qmQuaternion& orientation) override;
    void AddVelocity(const qmVec& velocity) override;
    void Pause() override;
    void Resume() override;
    bool IsPaused() const override { return false; }
    void StoreVelocity() override;
    void SetCollisionMask(const qmCollisionMask& mask) override;
    const qmCollisionMask* GetCollisionMask() const override;
    u64 GetCollideAs() const override;
    u64 GetCollideWith() const override;
    void GetAabb(qmBox& out) const override { out = qmBox(); }
    void OnContact(const qmPhysicsContact&) override {}

    qmPhysicsScene* GetScene() const { return m_scene; }
    qmRigidBodyComponent* GetBodyA() const { return m_bodyA; }
    qmRigidBodyComponent* GetBodyB() const { return m_bodyB; }
    btTypedConstraint* GetConstraint() const { return m_constraint; }

private:
    qmPhysicsScene* m_scene;
    qmRigidBodyComponent* m_bodyA = nullptr;
    qmRigidBodyComponent* m_bodyB = nullptr;
    btTypedConstraint* m_constraint = nullptr;
};
