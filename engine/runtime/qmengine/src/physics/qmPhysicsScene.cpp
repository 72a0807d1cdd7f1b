/*
 * Builds one Bullet dynamics world and runs it for the engine. The constructor wires the
 * broadphase, collision configuration, dispatcher, solver and world together, then installs the
 * ghost-pair callback, the overlap filter and the mesh-edge contact hook. The body factories
 * create a component, give it a Bullet body and add that body to the world with group and mask -1,
 * so that only the overlap filter decides which pairs collide. Step runs the controller manager
 * around the world step, then lets the registered queriers answer and hands each contact point to
 * both components through ContactDispatcher. Components made here must give up their bodies before
 * the destructor deletes the world.
 */
#include "physics/qmPhysicsScene.h"

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "memory/qmMemory.h"
#include "physics/qmPhysicsJoint.h"
#include "physics/private/qmMotionState.h"
#include "physics/qmEntityQuerier.h"
#include "physics/qmPhysicsFilter.h"
#include "physics/qmRigidBodyComponent.h"
#include "physics/qmBoxCharacterComponent.h"
#include "physics/qmPhysicsCharacterController.h"

namespace {

qmVec SceneFromBt(const btVector3& v) { return qmVec(v.x(), v.y(), v.z()); }

// Level meshes carry the custom-material flag: a contact against one of their
// triangles takes the mesh's normal where the edge it touches is interior,
// so bodies slide over the seams between triangles without catching.
bool AdjustMeshContact(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int partId0, int index0,
                       const btCollisionObjectWrapper* wrap1, int partId1, int index1)
{
    // Bullet calls this hook for a new contact point when either body carries the custom-material
    // flag. The hook adjusts whichever side is a triangle, checking the second wrapper first, and
    // changes the point in place.
    if (wrap1->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
        btAdjustInternalEdgeContacts(point, wrap1, wrap0, partId1, index1);
    else if (wrap0->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
        btAdjustInternalEdgeContacts(point, wrap0, wrap1, partId0, index0);
    return false;
}

}  // namespace

// Walks the dispatcher's contact manifolds after a step and hands each point
// to the components of both bodies.
class qmPhysicsScene::ContactDispatcher {
public:
    explicit ContactDispatcher(qmPhysicsScene* scene) : m_scene(scene) {}

    void Dispatch()
    {
        btDispatcher* dispatcher = m_scene->m_world->getDispatcher();
        const int manifolds = dispatcher->getNumManifolds();
        for (int m = 0; m < manifolds; ++m) {
            btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(m);
            const int points = manifold->getNumContacts();
            // A manifold of a pair that overlaps in the broadphase but is not touching can hold no
            // points, and such a manifold is skipped.
            if (points == 0)
                continue;
            qmPhysicsComponent* first = static_cast<qmPhysicsComponent*>(manifold->getBody0()->getUserPointer());
            qmPhysicsComponent* second = static_cast<qmPhysicsComponent*>(manifold->getBody1()->getUserPointer());
            // A body with no component in its user pointer gets no contacts, and neither does the
            // body paired with it.
            if (!first || !second)
                continue;
            for (int p = 0; p < points; ++p) {
                const btManifoldPoint& point = manifold->getContactPoint(p);
                qmPhysicsContact contact;
                // The first component gets the data as Bullet stores it. m_normalWorldOnB is the
                // normal on body B, the position on A is its own point, and the position on B is
                // the other body's point.
                contact.normal = SceneFromBt(point.m_normalWorldOnB);
                contact.distance = point.getDistance();
                contact.pointOnThis = SceneFromBt(point.getPositionWorldOnA());
                contact.pointOnOther = SceneFromBt(point.getPositionWorldOnB());
                contact.lifetime = static_cast<f32>(point.getLifeTime());
                contact.thisComponent = first;
                contact.otherComponent = second;
                first->OnContact(contact);

                // The second component gets the mirrored view: a normal of (0, 1, 0) reaches it as
                // (0, -1, 0) and the two points swap places. Distance and lifetime stay the same
                // for both.
                contact.normal = contact.normal * -1.0f;
                contact.pointOnThis = SceneFromBt(point.getPositionWorldOnB());
                contact.pointOnOther = SceneFromBt(point.getPositionWorldOnA());
                contact.thisComponent = second;
                contact.otherComponent = first;
                second->OnContact(contact);
            }
        }
    }

private:
    qmPhysicsScene* m_scene;
};

qmPhysicsScene::qmPhysicsScene(qmPhysicsSystem* system)
    : m_broadphase(nullptr),
      m_system(system),
      m_configuration(nullptr),
      m_dispatcher(nullptr),
      m_ghostPairCallback(nullptr),
      m_solver(nullptr),
      m_world(nullptr),
      m_contactDispatcher(nullptr),
      m_filter(nullptr),
      m_enabled(1),
      m_collisionMargin(kCollisionMargin)
{
    // Each piece is created after what it needs: the configuration comes before the dispatcher,
    // and all four come before the world that takes them.
    m_broadphase = new btDbvtBroadphase;
    btDefaultCollisionConstructionInfo info;
    // Both pools get kPoolSize (4096) entries, no custom algorithm element size is asked for, and
    // EPA computes the penetration depth.
    info.m_defaultMaxPersistentManifoldPoolSize = kPoolSize;
    info.m_defaultMaxCollisionAlgorithmPoolSize = kPoolSize;
    info.m_customCollisionAlgorithmMaxElementSize = 0;
    info.m_useEpaPenetrationAlgorithm = 1;
    m_configuration = new btDefaultCollisionConfiguration(info);
    // Several contact points a pair from the start: a box landing on a level
    // triangle settles flat instead of spinning on one corner.
    m_configuration->setConvexConvexMultipointIterations();
    m_dispatcher = new btCollisionDispatcher(m_configuration);
    m_solver = new btSequentialImpulseConstraintSolver;
    m_world = new btDiscreteDynamicsWorld(m_dispatcher, m_broadphase, m_solver, m_configuration);
    m_contactDispatcher = QM_NEW(g_physicsHeap) ContactDispatcher(this);
    m_ghostPairCallback = new btGhostPairCallback;
    // The ghost-pair callback keeps the overlap lists of ghost objects in step with the pair
    // cache. The overlap filter lets the 64-bit masks decide which pairs form.
    m_broadphase->getOverlappingPairCache()->setInternalGhostPairCallback(m_ghostPairCallback);
    m_filter = qmCreateOverlapFilter();
    m_broadphase->getOverlappingPairCache()->setOverlapFilterCallback(m_filter);
    // gContactAddedCallback is a Bullet global, so it applies to every world in the process. It
    // fires only for bodies flagged CF_CUSTOM_MATERIAL_CALLBACK, and every body made here has that
    // flag.
    gContactAddedCallback = &AdjustMeshContact;
    // Gravity is kGravityY (-30) along y only, and the solver runs kSolverIterations (20)
    // iterations a step.
    m_world->setGravity(btVector3(0.0f, kGravityY, 0.0f));
    m_world->getSolverInfo().m_numIterations = kSolverIterations;
}

qmPhysicsScene::~qmPhysicsScene()
{
    // Queriers belong to their entities: they only leave the list.
    while (qmListNode<qmEntityQuerier>* node = m_queriers.GetHead())
        m_queriers.Remove(node);
    // Components destroy their bodies before the scene goes; a body still in
    // the world is reported and taken out, and its component lets go of the
    // scene, so that nothing reaches the deleted world later.
    const int left = m_world->getNumCollisionObjects();
    if (left > 0)
        qmSystem::DebugPrint("qmPhysicsScene::~qmPhysicsScene(WARNING) %d bodies are still in the world\n", left);
    // Counting down means each removed object is the last one in the array, so a removal never
    // shifts an object not yet visited.
    for (int i = left - 1; i >= 0; --i) {
        btCollisionObject* object = m_world->getCollisionObjectArray()[i];
        m_world->removeCollisionObject(object);
        qmPhysicsComponent* component = static_cast<qmPhysicsComponent*>(object->getUserPointer());
        // Rigid-body and box-character components are told to forget the scene. Other components,
        // and null user pointers, are only removed from the world.
        if (IsPhysicsBodyComponent(component))
            static_cast<qmRigidBodyComponent*>(component)->ForgetScene();
        else if (component && component->IsType(qmBoxCharacterComponent::GetStaticTypeId()))
            static_cast<qmBoxCharacterComponent*>(component)->ForgetScene();
    }
    // The pair cache's hook is cleared before the callback it points to is deleted.
    m_broadphase->getOverlappingPairCache()->setInternalGhostPairCallback(nullptr);
    delete m_ghostPairCallback;
    delete m_world;
    delete m_solver;
    delete m_configuration;
    delete m_dispatcher;
    delete m_broadphase;
    QM_DELETE(m_contactDispatcher);
    QM_DELETE(m_filter);
}

qmVec qmPhysicsScene::GetGravity() const { return SceneFromBt(m_world->getGravity()); }

namespace {

// Comparisons with NaN are false, so a NaN extent is rejected just like zero or a negative value.
bool ExtentsArePositive(f32 a, f32 b, f32 c) { return a > 0.0f && b > 0.0f && c > 0.0f; }

// Registers a convex body of the shape for the component: every body with
// Bullet's group and mask at -1 (the overlap filter applies the masks).
bool BuildConvexBody(qmPhysicsScene* scene, qmRigidBodyComponent* component, btConvexShape* shape, bool dynamic)
{
    if (!shape)
        return false;
    qmMotionState* motionState = new qmMotionState;
    // Mass 1 makes the body dynamic, and mass 0 makes Bullet treat it as static.
    const btScalar mass = dynamic ? 1.0f : 0.0f;
    btVector3 inertia(0, 0, 0);
    shape->calculateLocalInertia(1.0f, inertia);
    // Every convex shape takes the scene's margin, which is kCollisionMargin (0.04).
    shape->setMargin(scene->GetCollisionMargin());
    btRigidBody::btRigidBodyConstructionInfo info(mass, motionState, shape, inertia);
    btRigidBody* body = new btRigidBody(info);
    // This flag sends the body's new contacts through AdjustMeshContact.
    body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    component->SetBody(scene, body, shape, motionState);
    // Group and mask -1 let Bullet pass every pair on to the overlap filter.
    scene->GetWorld()->addRigidBody(body, -1, -1);
    if (!dynamic) {
        component->SetKinematic(true);
        component->SetStatic(true);
    }
    // Returns false only when the shape is null.
    return true;
}

}  // namespace

qmRigidBodyComponent* qmPhysicsScene::CreateSphereBody(qmComponentContainer* owner, f32 radius, bool dynamic)
{
    // Written as !(radius > 0) so that NaN is rejected along with zero and negative radii.
    if (!(radius > 0.0f)) {
        qmSystem::DebugPrint("qmPhysicsScene::CreateSphereBody(ERROR) radius %f is not positive\n", radius);
        return nullptr;
    }
    qmRigidBodyComponent* component = QM_NEW(g_physicsHeap) qmRigidBodyComponent(owner);
    // If the allocation fails, the function returns null without building a body.
    if (component)
        BuildConvexBody(this, component, new btSphereShape(radius), dynamic);
    return component;
}

qmRigidBodyComponent* qmPhysicsScene::CreateCapsuleBody(qmComponentContainer* owner, f32 radius, f32 height,
                                                        bool dynamic)
{
    // A height of 0 is accepted: the capsule is then only its two hemispheres, which is a sphere
    // of that radius.
    if (!(radius > 0.0f) || !(height >= 0.0f)) {
        qmSystem::DebugPrint("qmPhysicsScene::CreateCapsuleBody(ERROR) radius %f, height %f\n", radius, height);
        return nullptr;
    }
    qmRigidBodyComponent* component = QM_NEW(g_physicsHeap) qmRigidBodyComponent(owner);
    if (component)
        BuildConvexBody(this, component, new btCapsuleShape(radius, height), dynamic);
    return component;
}

qmRigidBodyComponent* qmPhysicsScene::CreateBoxBody(qmComponentContainer* owner, f32 halfX, f32 halfY, f32 halfZ,
                                                    bool dynamic, f32 unused)
{
    if (!ExtentsArePositive(halfX, halfY, halfZ)) {
        qmSystem::DebugPrint("qmPhysicsScene::CreateBoxBody(ERROR) half extents %f %f %f are not positive\n", halfX,
                             halfY, halfZ);
        return nullptr;
    }
    qmRigidBodyComponent* component = QM_NEW(g_physicsHeap) qmRigidBodyComponent(owner);
    if (component)
        AttachBoxBody(component, halfX, halfY, halfZ, dynamic, unused);
    return component;
}

bool qmPhysicsScene::AttachBoxBody(qmRigidBodyComponent* component, f32 halfX, f32 halfY, f32 halfZ, bool dynamic,
                                   f32)
{
    // Unlike in CreateBoxBody, the component here belongs to the caller and is kept on failure.
    if (!component || !ExtentsArePositive(halfX, halfY, halfZ)) {
        qmSystem::DebugPrint("qmPhysicsScene::AttachBoxBody(ERROR) no component or half extents %f %f %f\n", halfX,
                             halfY, halfZ);
        return false;
    }
    return BuildConvexBody(this, component, new btBoxShape(btVector3(halfX, halfY, halfZ)), dynamic);
}

qmRigidBodyComponent* qmPhysicsScene::CreateStaticMesh(qmComponentContainer* owner, const qmStaticCollisionMesh& mesh,
                                                       const qmCollisionMask& mask, f32, bool dynamic)
{
    // The bounds keep vertexCount and triangleCount * 3 within the range of int, which the casts
    // into Bullet's array need.
    if (mesh.vertexCount == 0 || mesh.triangleCount == 0 || !mesh.vertices || !mesh.indices ||
        mesh.vertexCount > 0x7FFFFFFFu || mesh.triangleCount > 0x7FFFFFFFu / 3) {
        qmSystem::DebugPrint("qmPhysicsScene::CreateStaticMesh(ERROR) empty mesh (%u vertices, %u triangles)\n",
                             mesh.vertexCount, mesh.triangleCount);
        return nullptr;
    }
    // The product is computed in u64. Example: in a mesh of 10 vertices, an index of 10 at i = 7
    // is reported as triangle 2, and nothing is built.
    for (u64 i = 0; i < static_cast<u64>(mesh.triangleCount) * 3; ++i) {
        if (mesh.indices[i] >= mesh.vertexCount) {
            qmSystem::DebugPrint("qmPhysicsScene::CreateStaticMesh(ERROR) triangle %u names vertex %u of %u\n",
                                 static_cast<u32>(i / 3), mesh.indices[i], mesh.vertexCount);
            return nullptr;
        }
    }
    // All checks run before any allocation, so a rejected mesh allocates nothing.
    qmRigidBodyComponent* component = QM_NEW(g_physicsHeap) qmRigidBodyComponent(owner);
    if (!component)
        return nullptr;
    // A stride of 12 bytes means three u32 indices per triangle and three f32 coordinates per
    // vertex. Bullet reads the caller's arrays in place, so they must outlive the body.
    btTriangleIndexVertexArray* array = new btTriangleIndexVertexArray(
        static_cast<int>(mesh.triangleCount), reinterpret_cast<int*>(const_cast<u32*>(mesh.indices)), 12,
        static_cast<int>(mesh.vertexCount), const_cast<btScalar*>(mesh.vertices), 12);
    // The two true arguments turn on quantized AABB compression and build the BVH now.
    btBvhTriangleMeshShape* shape = new btBvhTriangleMeshShape(array, true, true);
    // A margin of 0 keeps the collision surface exactly on the level triangles.
    shape->setMargin(0.0f);
    qmMotionState* motionState = new qmMotionState;
    btRigidBody::btRigidBodyConstructionInfo info(dynamic ? 1.0f : 0.0f, motionState, shape, btVector3(0, 0, 0));
    btRigidBody* body = new btRigidBody(info);
    body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    // btGenerateInternalEdgeInfo stores this map on the shape, and btAdjustInternalEdgeContacts in
    // AdjustMeshContact reads it back when a contact touches a triangle.
    btTriangleInfoMap* infoMap = new btTriangleInfoMap;
    infoMap->m_edgeDistanceThreshold = 0.01f;
    btGenerateInternalEdgeInfo(shape, infoMap);
    component->SetBody(this, body, shape, motionState, array, infoMap);
    // The mask is set before the body enters the world.
    component->SetCollisionMask(mask);
    m_world->addRigidBody(body, -1, -1);
    if (!dynamic) {
        component->SetKinematic(true);
        component->SetStatic(true);
    }
    return component;
}

void qmPhysicsScene::RemoveBody(qmPhysicsComponent* component)
{
    // Components that are not body components are ignored.
    if (!IsPhysicsBodyComponent(component))
        return;
    btRigidBody* body = static_cast<qmRigidBodyComponent*>(component)->GetBody();
    // A body without a broadphase handle is not in the world, so a repeated call, or a call for a
    // body never added, does nothing.
    if (body && body->getBroadphaseHandle())
        m_world->removeRigidBody(body);
}

void qmPhysicsScene::AddEntityQuerier(qmEntityQuerier* querier)
{
    if (!querier)
        return;
    // The assertion catches a list whose head is null while its size is not zero.
    QM_ASSERT_TEXT(m_queriers.GetHead() != nullptr || m_queriers.GetSize() == 0, "m_size == 0", "%s",
                   "qmPhysicsScene::AddEntityQuerier(ERROR) the querier list is empty but counts entries\n");
    // The querier is linked through its own scene node, so no allocation happens here.
    m_queriers.PushBack(&querier->GetSceneNode());
}

void qmPhysicsScene::RemoveEntityQuerier(qmEntityQuerier* querier)
{
    if (querier)
        m_queriers.Remove(&querier->GetSceneNode());
}

qmPhysicsCharacterController* qmPhysicsScene::CreateCharacterController(qmComponentContainer*,
                                                                        qmBoxCharacterComponent* component,
                                                                        const qmCharacterControllerDesc& desc)
{
    if (!component)
        return nullptr;
    // The owner parameter is not used.
    qmPhysicsCharacterController* controller =
        QM_NEW(g_physicsHeap) qmPhysicsCharacterController(this, component, desc);
    // The component is added to the manager only when the controller was allocated.
    if (controller)
        m_controllerManager.Add(component, desc.priority);
    return controller;
}

void qmPhysicsScene::DestroyCharacterController(qmBoxCharacterComponent* component,
                                                qmPhysicsCharacterController* controller)
{
    if (!controller)
        return;
    // The removal uses the controller's priority, so it reaches the same list that desc.priority
    // chose at creation.
    m_controllerManager.Remove(component, controller->GetPriority());
    QM_DELETE(controller);
}

// Does not touch the manager; this is for controllers whose scene is gone.
void qmPhysicsScene::DeleteCharacterController(qmPhysicsCharacterController* controller) { QM_DELETE(controller); }

void qmPhysicsScene::Step(f32 t)
{
    m_controllerManager.PrePass();
    // Runs at most one fixed substep of 1/60 s. Bullet accumulates t, so two calls of 0.01 s step
    // once, on the second call. With t = 0.05, three substeps are due but only one runs and the
    // rest are dropped.
    m_world->stepSimulation(t, 1, kFixedStep);
    // An extra detection pass refreshes the manifolds against the stepped positions, for the
    // queriers and the contact dispatch.
    m_world->performDiscreteCollisionDetection();
    for (qmListNode<qmEntityQuerier>* node = m_queriers.GetHead(); node;) {
        // A querier may leave the list while it answers.
        qmListNode<qmEntityQuerier>* next = node->GetNext();
        if (qmEntityQuerier* querier = node->GetData())
            querier->ProcessQueries();
        node = next;
    }
    // Contacts are handed out after the queries and before the controllers' post-pass.
    m_contactDispatcher->Dispatch();
    m_controllerManager.PostPass();
    // Runs every step; Bullet draws nothing unless a debug drawer is set.
    m_world->debugDrawWorld();
}

qmPhysicsJoint* qmPhysicsScene::CreateJoint(qmComponentContainer* owner, const qmJointDesc& desc)
{
    // Construction, insertion into the world and failure reporting all happen in
    // qmPhysicsJoint::Create.
    return qmPhysicsJoint::Create(this, owner, desc);
}

void qmPhysicsScene::RemoveJoint(btTypedConstraint* constraint)
{
    qmPhysicsJoint::RemoveFromScene(this, constraint);
}
