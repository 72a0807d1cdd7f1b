// One step of the demo level's physics scene (its ground slab as a triangle
// mesh, twelve boxes on it, a sphere overlap and a ray query each step)
// through qmPhysicsScene::Step, against the same scene in raw Bullet with
// its stock 32-bit filter doing the same work by hand: the world step, the
// second collision pass, the two queries (contactTest, rayTest) and a walk
// over the contact points. The boxes never sleep, so every step simulates
// all of them. Goal: at most 1.15x, and under 0.5 ms a step.
#include <benchmark/benchmark.h>

#include "support/BenchGround.h"
#include "support/RatioReporter.h"

#include <cstdio>
#include <vector>

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>

#include "math/qmSphere.h"
#include "memory/qmMemory.h"
#include "physics/qmEntityQuerier.h"
#include "physics/qmPhysicsScene.h"
#include "physics/qmRigidBodyComponent.h"
#include "physics/qmSceneQuery.h"

namespace {

// The raw world is stepped with this same value as its fixed substep, and with at most one
// substep, so each iteration of both contenders is one step.
const f32 kStep = 1.0f / 60.0f;
const int kBoxes = 12;
// Box half-extent, so each box is 0.25 wide. Both queries run at kTop + kHalf, the height of a
// box's centre when it rests on the ground top.
const f32 kHalf = 0.125f;
const f32 kTop = BenchGround::kTop;


// Spaces boxes 0.5 apart along x (box 0 at -3.0, box 11 at 2.5), which is wider than a box, so
// none starts overlapping another. y cycles through 2.4, 2.5 and 2.6 so the boxes land at
// staggered times. z is fixed at -1.4, the line both queries use.
qmVec BoxStart(int i) { return qmVec(-3.0f + 0.5f * static_cast<f32>(i), 2.4f + 0.1f * static_cast<f32>(i % 3), -1.4f); }

void BM_QmPhysicsSceneStep(benchmark::State& state)
{
    BenchGround ground;
    const qmStaticCollisionMesh mesh = ground.Mesh();
    // The scene is made on the physics heap and the query object on the engine heap. Both are
    // released with QM_DELETE after the timed loop.
    qmPhysicsScene* scene = QM_NEW(g_physicsHeap) qmPhysicsScene(nullptr);
    qmSceneQuery* sceneQuery = QM_NEW(g_engineHeap) qmSceneQuery(scene);
    qmRigidBodyComponent* level = scene->CreateStaticMesh(nullptr, mesh, qmCollisionMask(1, ~0ull), 0.0f, false);
    qmRigidBodyComponent* boxes[kBoxes];
    for (int i = 0; i < kBoxes; ++i) {
        boxes[i] = scene->CreateBoxBody(nullptr, kHalf, kHalf, kHalf, true);
        boxes[i]->SetCollisionMask(qmCollisionMask(2, 3));
        boxes[i]->SetPosition(BoxStart(i));
        // Keeps Bullet from putting the boxes to sleep once they settle, so every step simulates
        // all twelve. The raw contender sets the same state.
        boxes[i]->GetBody()->setActivationState(DISABLE_DEACTIVATION);
    }
    qmEntityQuerier* querier = QM_NEW(g_engineHeap) qmEntityQuerier(nullptr, sceneQuery);
    u64 hits = 0;
    for (auto _ : state) {
        // A radius-1 sphere at x = -1, matching the raw probe's shape and position.
        querier->QuerySphere(qmSphere(-1.0f, kTop + kHalf, -1.4f, 1.0f), qmCollisionMask(2, 3), 0);
        // Sweeps 8 units along +x from x = -4, the same span as the raw ray from -4 to 4.
        querier->QuerySweep(qmVec(-4.0f, kTop + kHalf, -1.4f), qmVec(1.0f, 0.0f, 0.0f), 8.0f, qmCollisionMask(2, 3), 0,
                            0, 0);
        scene->Step(kStep);
        sceneQuery->EndStep();
        // Accumulated and handed to DoNotOptimize after the loop, so the query results count as
        // used.
        hits += querier->GetResultCount();
    }
    benchmark::DoNotOptimize(hits);
    // Releases in reverse order of creation. The querier goes first, then the bodies and the
    // level, and only then the query object and the scene that made them.
    QM_DELETE(querier);
    for (qmRigidBodyComponent* box : boxes)
        QM_DELETE(box);
    QM_DELETE(level);
    QM_DELETE(sceneQuery);
    QM_DELETE(scene);
}
BENCHMARK(BM_QmPhysicsSceneStep)->Unit(benchmark::kMicrosecond);

// Bullet calls this only for pairs where an object has CF_CUSTOM_MATERIAL_CALLBACK, which is why
// both the level and the boxes set that flag. Whichever side is a mesh triangle is passed first to
// btAdjustInternalEdgeContacts, which uses the edge info generated below to correct contact
// normals at edges shared by triangles.
bool RawAdjustMeshContact(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int partId0, int index0,
                          const btCollisionObjectWrapper* wrap1, int partId1, int index1)
{
    if (wrap1->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
        btAdjustInternalEdgeContacts(point, wrap1, wrap0, partId1, index1);
    else if (wrap0->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
        btAdjustInternalEdgeContacts(point, wrap0, wrap1, partId0, index0);
    return false;
}

// Counts every contact point contactTest reports against the probe. It is created fresh each
// iteration, so the count starts at zero.
struct RawContactCount : public btCollisionWorld::ContactResultCallback {
    btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override
    {
        ++count;
        return 0;
    }
    u64 count = 0;
};

void BM_RawBulletStep(benchmark::State& state)
{
    BenchGround ground;
    btDbvtBroadphase broadphase;
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = 4096;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 4096;
    btDefaultCollisionConfiguration configuration(info);
    // Makes convex-convex pairs such as box-box produce several contact points per manifold rather
    // than one.
    configuration.setConvexConvexMultipointIterations();
    btCollisionDispatcher dispatcher(&configuration);
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    btGhostPairCallback ghostPairs;
    broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghostPairs);
    // This is a Bullet global, so it stays in effect after the benchmark returns.
    gContactAddedCallback = &RawAdjustMeshContact;
    world.setGravity(btVector3(0, -30, 0));
    world.getSolverInfo().m_numIterations = 20;

    // A stride of 12 bytes is three 4-byte ints per triangle and three floats per vertex. Dividing
    // by 3 turns array lengths into counts, so 36 indices give 12 triangles.
    btTriangleIndexVertexArray array(static_cast<int>(ground.indices.size() / 3),
                                     reinterpret_cast<int*>(ground.indices.data()), 12,
                                     static_cast<int>(ground.vertices.size() / 3), ground.vertices.data(), 12);
    btBvhTriangleMeshShape levelShape(&array, true, true);
    // Zero margin places mesh contacts on the triangle faces themselves.
    levelShape.setMargin(0.0f);
    btTriangleInfoMap infoMap;
    infoMap.m_edgeDistanceThreshold = 0.01f;
    // Must run after the mesh shape is built and before any step. It fills infoMap, which
    // btAdjustInternalEdgeContacts reads when contacts are added.
    btGenerateInternalEdgeInfo(&levelShape, &infoMap);
    btDefaultMotionState levelMotion;
    // Mass 0 makes the level a static body.
    btRigidBody level(btRigidBody::btRigidBodyConstructionInfo(0.0f, &levelMotion, &levelShape));
    level.setCollisionFlags(level.getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    world.addRigidBody(&level);

    // One box shape is shared by all twelve bodies, with inertia computed once for mass 1.
    btBoxShape boxShape(btVector3(kHalf, kHalf, kHalf));
    boxShape.setMargin(0.04f);
    btVector3 inertia;
    boxShape.calculateLocalInertia(1.0f, inertia);
    std::vector<btDefaultMotionState*> motions;
    std::vector<btRigidBody*> boxes;
    for (int i = 0; i < kBoxes; ++i) {
        const qmVec p = BoxStart(i);
        motions.push_back(new btDefaultMotionState(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z))));
        boxes.push_back(new btRigidBody(btRigidBody::btRigidBodyConstructionInfo(1.0f, motions.back(), &boxShape,
                                                                                 inertia)));
        boxes.back()->setCollisionFlags(boxes.back()->getCollisionFlags() |
                                        btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        boxes.back()->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(boxes.back());
    }
    // The probe is never added to the world. It exists only as the object passed to contactTest.
    btSphereShape probeShape(1.0f);
    btCollisionObject probe;
    probe.setCollisionShape(&probeShape);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(-1.0f, kTop + kHalf, -1.4f)));
    u64 hits = 0;
    for (auto _ : state) {
        world.stepSimulation(kStep, 1, kStep);
        // This is the second collision pass that the scene step also performs, run here by hand.
        world.performDiscreteCollisionDetection();
        RawContactCount contacts;
        world.contactTest(&probe, contacts);
        btCollisionWorld::ClosestRayResultCallback ray(btVector3(-4.0f, kTop + kHalf, -1.4f),
                                                       btVector3(4.0f, kTop + kHalf, -1.4f));
        world.rayTest(ray.m_rayFromWorld, ray.m_rayToWorld, ray);
        hits += contacts.count + (ray.hasHit() ? 1 : 0);
        // Reads every contact point in every manifold, so the walk over contacts is part of the
        // measured work.
        for (int m = 0; m < dispatcher.getNumManifolds(); ++m) {
            btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(m);
            for (int p = 0; p < manifold->getNumContacts(); ++p)
                hits += manifold->getContactPoint(p).getLifeTime() > 0 ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(hits);
    // Each box leaves the world before it is deleted, while the world still exists.
    for (btRigidBody* box : boxes) {
        world.removeRigidBody(box);
        delete box;
    }
    for (btDefaultMotionState* motion : motions)
        delete motion;
    // The level is a local declared after the world, so it is destroyed first and must be removed
    // before that.
    world.removeRigidBody(&level);
}
BENCHMARK(BM_RawBulletStep)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    qmMemory::Init();
    return RunRatioBenchmarks(argc, argv, [](const RatioReporter& reporter) {
        const double ratio = reporter.Ratio("BM_QmPhysicsSceneStep", "BM_RawBulletStep");
        if (ratio > 0.0)
            printf("Demo scene step (mesh, %d boxes, 2 queries): %.3f ms, %.2fx the time of raw Bullet (goal: 1.15x, "
                   "under 0.5 ms)\n",
                   kBoxes, reporter.Time("BM_QmPhysicsSceneStep") * 1e-3, ratio);
    });
}
