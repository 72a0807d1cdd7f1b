/*
 * Turns a named part of an animated model into box half extents and a centre in world axes, then
 * builds physics collision from them. GetPropertyMeshExtents finds the part, poses the model when
 * needed, and passes the part's world matrix to PropertyMeshBoxExtents. The two builders call it,
 * create a controller or a box body, and shift the model by the negated centre. Zero extents flow
 * through to the physics side, which refuses them.
 */
#include "core/PropertyMeshCollision.h"

#include <cmath>

#include "base/qmSystem.h"
#include "physics/qmBoxCharacterComponent.h"
#include "physics/qmPhysicsScene.h"
#include "physics/qmRigidBodyComponent.h"
#include "render/qmAnimMesh.h"

namespace {

const char kWorldCollisionMesh[] = "world_collision";

}  // namespace

qmVec PropertyMeshBoxExtents(const qmMatrix44& partWorld, const f32 size[3], const f32 localCentre[3], qmVec* centre)
{
    const f32* m = partWorld.m;
    f32 scale[3];
    f32 rotation[3][3];  // [row][column]
    for (u32 c = 0; c < 3; ++c) {
        // The scale of axis c is the length of matrix column c (entries m[c], m[4+c], m[8+c]). For
        // example, a column (0, 2, 0) gives scale 2 and rotation column (0, 1, 0).
        scale[c] = std::sqrt(m[c] * m[c] + m[4 + c] * m[4 + c] + m[8 + c] * m[8 + c]);
        // A zero-length column gets a zero inverse instead of a division by zero; its rotation
        // column is zero, so that axis' half extent and centre come out 0.
        const f32 inverse = scale[c] > 0.0f ? 1.0f / scale[c] : 0.0f;
        for (u32 r = 0; r < 3; ++r)
            rotation[r][c] = m[4 * r + c] * inverse;
    }
    f32 half[3];
    f32 middle[3];
    for (u32 i = 0; i < 3; ++i) {
        f32 h = 0.0f;
        f32 c = 0.0f;
        for (u32 r = 0; r < 3; ++r) {
            // For example, with scale 1 and a 90-degree turn about z, size (2, 4, 6) gives half
            // extents (2, 1, 3): the x and y extents swap.
            h += std::fabs(rotation[r][i]) * size[r] * 0.5f;
            c += rotation[r][i] * localCentre[r];
        }
        half[i] = scale[i] * h;
        middle[i] = scale[i] * c;
    }
    if (centre)
        *centre = qmVec(middle[0], middle[1], middle[2]);
    return qmVec(half[0], half[1], half[2]);
}

qmVec GetPropertyMeshExtents(qmAnimMesh* model, const char* meshName, qmVec* centre)
{
    // The centre is cleared first, so each early return leaves it at the zero vector.
    if (centre)
        *centre = qmVec();
    qmAnimMeshPart* part = model && meshName ? model->FindPartForAnimation(meshName) : nullptr;
    if (!part)
        return qmVec();
    // A model not yet posed is posed once where it stands.
    const bool unposed = !part->m_instance || !part->m_instance->m_validPose;
    // Update(0.0f) advances no time. It also runs for a model whose clock is at or below zero with
    // a negative current animation, even when its part already has a pose.
    if ((model->GetModelClock() <= 0.0f && model->GetCurrentAnimation() < 0) || unposed)
        model->Update(0.0f);
    qmMatrix44 world;
    // Bone 0 of the posed part supplies the world matrix. If the pose is still invalid after the
    // update, the model's own world matrix is used.
    if (part->m_instance && part->m_instance->m_validPose)
        part->GetBoneMatrix(world, 0, true, true);
    else
        world = model->GetWorldMatrix();
    return PropertyMeshBoxExtents(world, part->m_size, part->m_centre, centre);
}

bool AttachCollisionFromPropertyMesh(qmBoxCharacterComponent* component, PropertyMeshControllerRecord& record,
                                     qmAnimMesh* model, const char* meshName)
{
    qmVec centre;
    const qmVec half = GetPropertyMeshExtents(model, meshName, &centre);
    // The extents go into the record before the component check, so the record holds them even
    // when a missing component makes this return false.
    record.halfExtents[0] = half.x;
    record.halfExtents[1] = half.y;
    record.halfExtents[2] = half.z;
    if (!component) {
        qmSystem::DebugPrint("AttachCollisionFromPropertyMesh(ERROR) no component for \"%s\"\n",
                             meshName ? meshName : "");
        return false;
    }
    qmCharacterControllerDesc desc;
    desc.reserved = record.reserved;
    desc.stepHeight = record.stepHeight;
    // The slope limit is the fixed constant; every other controller setting comes from the record.
    desc.slopeLimit = kPropertyMeshSlopeLimit;
    desc.priority = record.priority;
    desc.contactListener = record.contactListener;
    desc.halfExtents = half;
    // The controller refuses (and reports) a box without size: the model has
    // no such property mesh for its current animation.
    if (!component->CreateController(desc))
        return false;
    // The mask and flags are applied only once the controller exists.
    component->SetCollisionMask(record.mask);
    component->SetControllerFlag(record.pushable != 0);
    component->AddControllerFlags(record.axisLocks);
    // For example, a centre of (0, 1, 0) sets m_position to (0, -1, 0), putting the box's centre
    // on the owner.
    if (model)
        model->m_position = -centre;
    return true;
}

qmRigidBodyComponent* CreateWorldCollision(qmComponentContainer* owner, qmAnimMesh* model, qmPhysicsScene* scene)
{
    qmVec centre;
    // The extents are computed before the scene check, so a null scene still poses the model.
    const qmVec half = GetPropertyMeshExtents(model, kWorldCollisionMesh, &centre);
    if (!scene) {
        qmSystem::DebugPrint("CreateWorldCollision(ERROR) no physics scene\n");
        return nullptr;
    }
    // A box without size is refused (and reported) by the scene.
    qmRigidBodyComponent* body = scene->CreateBoxBody(owner, half.x, half.y, half.z, true, 0.0f);
    // The model moves only when a body was actually made.
    if (body && model)
        model->m_position = -centre;
    return body;
}
