/*
 * Builds an entity whose main component is a static triangle-mesh body that the physics scene
 * makes from a collision record's shape block. Create allocates the entity. The constructor reads
 * the shape, asks the scene for the body, docks it and then sets the entity's collide masks. Any
 * failure along that path leaves the entity without a main component; Create detects this through
 * IsBuilt, reports the triangle count, deletes the entity and returns null.
 */
#include "framework/frStaticCollision.h"

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "files/qmStaticCollisionFormat.h"
#include "framework/frEnvironment.h"
#include "framework/qmEntityDesc.h"
#include "memory/qmMemory.h"
#include "physics/qmPhysicsScene.h"
#include "physics/qmRigidBodyComponent.h"

frStaticCollision::frStaticCollision(qmEntity* parent, qmPhysicsScene* scene, qmEnvironment* environment,
                                     const u8* shapeBlock, u8 flag, const qmCollisionMask& mask)
    : qmEntity(parent, environment, -1)
{
    SetTypeId(ENTITYTYPE_FRSTATICCOLLISION);
    // The type id is set before this check, so an entity left unbuilt here still reports its type.
    if (!scene || !shapeBlock)
        return;
    const qmStaticCollisionFormat::Shape shape = qmStaticCollisionFormat::ReadShape(shapeBlock);
    qmStaticCollisionMesh mesh;
    mesh.vertexCount = shape.vertexCount;
    mesh.vertices = shape.vertices;
    mesh.triangleCount = shape.triangleCount;
    mesh.indices = shape.indices;
    // Bit 0 of the record's flags goes to the scene with the shape; the
    // mesh itself is always static.
    qmRigidBodyComponent* body = scene->CreateStaticMesh(this, mesh, mask, static_cast<f32>(flag & 1), false);
    if (!body)
        return;
    // If docking fails, the body is deleted here because the entity did not take it, and the
    // collide masks are never set.
    if (!Dock(body, true)) {
        QM_DELETE(body);
        return;
    }
    SetCollideAsAndWith(mask.GetCollideAs(), mask.GetCollideWith());
}

frStaticCollision::frStaticCollision(const void* desc, qmEntity* parent, qmEnvironment* environment)
    : qmEntity(desc, parent, environment)
{
    SetTypeId(ENTITYTYPE_FRSTATICCOLLISION);
    // This assertion fires on every call; this constructor builds no body, so an entity made
    // through it is never built.
    QM_ASSERT_TEXT(false, "false", "%s",
                   "Don't use this version of frStaticCollision::frStaticCollision(). It's only here to make the "
                   "QM_ENTITY() macro happy so we can use RTTI on this class.");
}

frStaticCollision::~frStaticCollision() = default;

qmEntity* frStaticCollision::Create(qmEntity* root, qmPhysicsScene* scene, frEnvironment* environment,
                                    const u8* shapeBlock, u8 flag, u64 collideAs)
{
    // The same missing inputs are rejected before allocating, so no entity is created just to be
    // deleted.
    if (!scene || !shapeBlock)
        return nullptr;
    frStaticCollision* entity = QM_NEW(g_engineHeap)
        frStaticCollision(root, scene, environment, shapeBlock, flag, qmCollisionMask(collideAs, kCollideWithAll));
    if (!entity)
        return nullptr;
    if (!entity->IsBuilt()) {
        // The shape block is read a second time only to put its triangle count in the message.
        qmSystem::DebugPrint("frStaticCollision::Create(ERROR) A collision mesh of %u triangles could not be built\n",
                             qmStaticCollisionFormat::ReadShape(shapeBlock).triangleCount);
        QM_DELETE(entity);
        return nullptr;
    }
    return entity;
}
