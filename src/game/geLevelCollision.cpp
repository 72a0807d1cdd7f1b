#include "game/geLevelCollision.h"

#include "base/qmSystem.h"
#include "files/qmStaticCollisionFormat.h"
#include "framework/frEnvironment.h"
#include "framework/qmEntity.h"
#include "memory/qmMemory.h"
#include "physics/qmPhysicsScene.h"
#include "physics/qmRigidBodyComponent.h"

qmEntity* geCreateLevelCollision(qmEntity* root, qmPhysicsScene* scene, frEnvironment* environment,
                                 const u8* shapeBlock, u8, u64 collideAs)
{
    if (!scene || !shapeBlock)
        return nullptr;
    const qmStaticCollisionFormat::Shape shape = qmStaticCollisionFormat::ReadShape(shapeBlock);
    qmStaticCollisionMesh mesh;
    mesh.vertexCount = shape.vertexCount;
    mesh.vertices = shape.vertices;
    mesh.triangleCount = shape.triangleCount;
    mesh.indices = shape.indices;
    qmEntity* entity = QM_NEW(g_engineHeap) qmEntity(root, environment);
    if (!entity)
        return nullptr;
    const qmCollisionMask mask(collideAs, ~0ull);
    qmRigidBodyComponent* body = scene->CreateStaticMesh(entity, mesh, mask, 0.0f, false);
    if (!body || !entity->Dock(body, true)) {
        qmSystem::DebugPrint("geCreateLevelCollision(ERROR) A collision mesh of %u triangles could not be built\n",
                             mesh.triangleCount);
        QM_DELETE(body);
        QM_DELETE(entity);
        return nullptr;
    }
    return entity;
}
