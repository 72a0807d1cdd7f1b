// Sizing collision from a property mesh of an animated model: a mesh such as
// "world_collision" that the model carries for its current animation (the
// part named by the mesh name followed by the animation's name), whose box
// the game turns into a collision box: a box character's controller
// (AttachCollisionFromPropertyMesh) or a box body (CreateWorldCollision).
// Both move the model so that the box's centre sits on the owner.
#pragma once

#include "base/qmTypes.h"
#include "math/qmMatrix44.h"
#include "math/qmVec.h"
#include "physics/qmCollisionMask.h"

class qmAnimMesh;
class qmBoxCharacterComponent;
class qmComponentContainer;
class qmControllerContactListener;
class qmPhysicsScene;
class qmRigidBodyComponent;

// What a box character's controller is made from, filled by the caller;
// AttachCollisionFromPropertyMesh writes the half extents.
struct PropertyMeshControllerRecord {
    f32 halfExtents[3] = {0.0f, 0.0f, 0.0f};
    f32 reserved = 0.15f;
    f32 stepHeight = 2.0f;
    u8 pushable = 0;
    qmControllerContactListener* contactListener = nullptr;
    u32 priority = 0;
    qmCollisionMask mask;
    // qmPhysicsCharacterController's axis-lock bits.
    u32 axisLocks = 0;
};

// The slope limit of controllers made from a property mesh (75 degrees).
constexpr f32 kPropertyMeshSlopeLimit = 0.2588f;

// Half extents of the property mesh's box in world axes, and its centre
// (when centre is given). Without the part (no such mesh for the current
// animation, no current animation, no model) both are the zero vector.
qmVec GetPropertyMeshExtents(qmAnimMesh* model, const char* meshName, qmVec* centre);

// The box arithmetic of GetPropertyMeshExtents: partWorld is the part's
// world matrix (engine layout, column vectors), size and localCentre its
// local box. The scale of each axis is the length of that axis' column and
// the rotation R the matrix with its columns divided by them; per axis i the
// half extent is scale[i] x (|R^T| (size / 2))[i], |R^T| taken entry by
// entry (the box of the turned box), and the centre scale[i] x
// (R^T localCentre)[i].
qmVec PropertyMeshBoxExtents(const qmMatrix44& partWorld, const f32 size[3], const f32 localCentre[3], qmVec* centre);

// Sizes the character's controller from the property mesh: the half extents
// go into the record, the controller is made from the record (its reserved
// value, step height, priority, contact listener, the slope limit above and
// the half extents), the component takes the record's mask, pushable switch
// and axis locks, and the model's offset becomes the negated centre. Without
// the part the extents are zero: the controller is refused (reported) and
// false comes back, with the record's extents zero and the model unmoved.
bool AttachCollisionFromPropertyMesh(qmBoxCharacterComponent* component, PropertyMeshControllerRecord& record,
                                     qmAnimMesh* model, const char* meshName);

// A dynamic box body for the owner in scene (the game passes its world's
// physics scene 0) sized by the model's "world_collision" property mesh; the
// model's offset becomes the negated centre. Without the part there is no box
// to make: reported, null, the model unmoved.
qmRigidBodyComponent* CreateWorldCollision(qmComponentContainer* owner, qmAnimMesh* model, qmPhysicsScene* scene);
