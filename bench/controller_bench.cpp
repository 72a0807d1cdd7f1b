// The controller manager's passes for 64 box characters walking on the demo
// level's collision (its ground slab as a triangle mesh), against the same
// sweeps made directly with Bullet: for each character an up sweep by the
// step height, a side sweep by its move and a down sweep back onto the
// ground, each a convexSweepTest with the stock closest-hit callback, then
// the box placed where the sweeps left it. The characters walk 3 units/s and
// turn every two seconds. Goal: at most 1.2x.
#include <benchmark/benchmark.h>

#include "support/BenchGround.h"
#include "support/RatioReporter.h"

#include <cstdio>
#include <memory>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "memory/qmMemory.h"
#include "physics/qmBoxCharacterComponent.h"
#include "physics/qmPhysicsCharacterController.h"
#include "physics/qmPhysicsScene.h"
#include "physics/qmRigidBodyComponent.h"

namespace {

// Each benchmark iteration is one 60 Hz frame, and both contenders advance by this step.
const f32 kStep = 1.0f / 60.0f;
const int kCharacters = 64;
const f32 kTop = BenchGround::kTop;
// The box half extents; the half height of 0.45 equals kStepHeight below.
const qmVec kHalf(0.25f, 0.45f, 0.25f);
const f32 kStepHeight = 0.45f;
const f32 kSpeed = 3.0f;
// 120 frames is two seconds at kStep. vx flips sign once per block, so frames 0 to 119 walk at +3
// and frames 120 to 239 walk at -3.
const int kTurnFrames = 120;


// Characters are spaced 4 units apart, from x = -128 for i = 0 to x = 124 for i = 63.
f32 StartX(int i) { return -128.0f + 4.0f * static_cast<f32>(i); }
// Rest height of the box centre: the ground's top plus the half height plus the controller's skin,
// so each box starts just clear of the slab.
f32 RestY() { return kTop + kHalf.y + qmPhysicsCharacterController::kSkin; }

// Each iteration sets every character's velocity and calls its Update, then runs the manager's
// PrePass and PostPass in that order. That makes one frame of the controller path.
void BM_ControllerManagerPasses(benchmark::State& state)
{
    BenchGround ground;
    const qmStaticCollisionMesh mesh = ground.Mesh();
    qmPhysicsScene scene(nullptr);
    // Together with the characters' mask (2, 1), this uses the same group numbers the raw
    // benchmark passes to addRigidBody.
    qmRigidBodyComponent* level = scene.CreateStaticMesh(nullptr, mesh, qmCollisionMask(1, ~0ull), 0.0f, false);
    std::vector<std::unique_ptr<qmBoxCharacterComponent>> characters;
    for (int i = 0; i < kCharacters; ++i) {
        characters.emplace_back(new qmBoxCharacterComponent(nullptr, &scene));
        qmBoxCharacterComponent* c = characters.back().get();
        c->SetCollisionMask(qmCollisionMask(2, 1));
        qmCharacterControllerDesc desc;
        desc.stepHeight = kStepHeight;
        desc.halfExtents = kHalf;
        c->CreateController(desc);
        c->SetPosition(qmVec(StartX(i), RestY(), -1.0f));
        // -30 is the same gravity the raw benchmark integrates by hand.
        c->SetAcceleration(qmVec(0.0f, -30.0f, 0.0f));
    }
    qmControllerManager& manager = scene.GetControllerManager();
    int frame = 0;
    for (auto _ : state) {
        const f32 vx = (frame / kTurnFrames) % 2 ? -kSpeed : kSpeed;
        for (auto& c : characters) {
            // Only the horizontal speed is replaced. The vertical velocity is read back, so
            // gravity and ground contact carry from frame to frame.
            c->SetVelocity(qmVec(vx, c->GetVelocity().y, 0.0f));
            c->Update(kStep);
        }
        manager.PrePass();
        manager.PostPass();
        ++frame;
    }
    qmVec p;
    characters[0]->GetPosition(p);
    // Checked after timing: character 0 must still stand on the slab. Otherwise the sweeps
    // measured were not the walking case, and the result is discarded.
    if (!characters[0]->IsOnGround() || p.y < kTop)
        state.SkipWithError("the characters left the ground");
    // The characters are destroyed before the level body, which is removed explicitly because
    // CreateStaticMesh handed back a pointer.
    characters.clear();
    QM_DELETE(level);
}
BENCHMARK(BM_ControllerManagerPasses)->Unit(benchmark::kMicrosecond);

// One character's box in raw Bullet.
struct RawCharacter {
    // A kinematic body, moved only by setting its transform after the sweeps.
    btRigidBody* body = nullptr;
    // The box centre as the sweeps move it; copied into the body at the end of each character's
    // frame.
    btVector3 position;
    // Vertical velocity, integrated by hand with gravity -30.
    f32 vy = 0.0f;
};

// Sweeps the box from position by d, returns whether it hit; position moves
// to where the sweep stopped.
bool RawSweep(btCollisionWorld& world, btBoxShape& shape, RawCharacter& c, const btVector3& d)
{
    // A zero move skips the query, leaves position unchanged and counts as no hit.
    if (d.isZero())
        return false;
    const btTransform from(btQuaternion::getIdentity(), c.position);
    const btTransform to(btQuaternion::getIdentity(), c.position + d);
    btCollisionWorld::ClosestConvexResultCallback callback(from.getOrigin(), to.getOrigin());
    // Group 2 with mask 1, so the sweep sees only the level and never another character.
    callback.m_collisionFilterGroup = 2;
    callback.m_collisionFilterMask = 1;
    // The margin grows by the skin for the sweep and is restored afterwards. Calling the
    // btConvexInternalShape version skips btBoxShape's override, which would keep the outer size
    // fixed, so the swept box really grows by the skin.
    const btScalar margin = shape.getMargin();
    shape.btConvexInternalShape::setMargin(margin + qmPhysicsCharacterController::kSkin);
    world.convexSweepTest(&shape, from, to, callback, qmPhysicsCharacterController::kAllowedPenetration);
    shape.btConvexInternalShape::setMargin(margin);
    if (!callback.hasHit()) {
        c.position += d;
        return false;
    }
    // Stops at the hit fraction. For example, d.y = -0.9 with a fraction of 0.5 moves the box by
    // -0.45.
    c.position += d * callback.m_closestHitFraction;
    return true;
}

// A full dynamics world is built, but it is never stepped; only convexSweepTest and AABB updates
// are used.
void BM_RawBulletSweeps(benchmark::State& state)
{
    BenchGround ground;
    btDbvtBroadphase broadphase;
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    // Three ints per triangle and three floats per vertex, hence the 12-byte strides.
    btTriangleIndexVertexArray array(static_cast<int>(ground.indices.size() / 3),
                                     reinterpret_cast<int*>(ground.indices.data()), 12,
                                     static_cast<int>(ground.vertices.size() / 3), ground.vertices.data(), 12);
    btBvhTriangleMeshShape levelShape(&array, true, true);
    btRigidBody level(0.0f, nullptr, &levelShape);
    // The static level (mass 0, no motion state) goes in group 1 with mask 2, so only the
    // characters collide with it.
    world.addRigidBody(&level, 1, 2);
    std::vector<std::unique_ptr<btBoxShape>> shapes;
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<RawCharacter> characters(kCharacters);
    for (int i = 0; i < kCharacters; ++i) {
        shapes.emplace_back(new btBoxShape(btVector3(kHalf.x, kHalf.y, kHalf.z)));
        motions.emplace_back(new btDefaultMotionState);
        bodies.emplace_back(new btRigidBody(0.0f, motions.back().get(), shapes.back().get()));
        btRigidBody* body = bodies.back().get();
        // Kinematic and never deactivated, so the world keeps it active while its transform is set
        // by hand.
        body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        body->setActivationState(DISABLE_DEACTIVATION);
        characters[i].body = body;
        characters[i].position = btVector3(StartX(i), RestY(), -1.0f);
        body->getWorldTransform().setOrigin(characters[i].position);
        world.addRigidBody(body, 2, 1);
    }
    int frame = 0;
    for (auto _ : state) {
        const f32 vx = (frame / kTurnFrames) % 2 ? -kSpeed : kSpeed;
        for (int i = 0; i < kCharacters; ++i) {
            RawCharacter& c = characters[i];
            btBoxShape& shape = *shapes[i];
            // Half the gravity step is applied before the move is taken and half after it. With
            // half = -0.25, a falling box moves -0.25/60 in its first frame and ends with vy =
            // -0.5.
            const f32 half = -30.0f * 0.5f * kStep;
            c.vy += half;
            const btVector3 m(vx * kStep, c.vy * kStep, 0.0f);
            c.vy += half;
            const f32 h = kStepHeight;
            const f32 before = c.position.y();
            // The default is the full step height; if the up sweep hits, the rise is only the
            // distance actually moved.
            f32 rise = h;
            if (RawSweep(world, shape, c, btVector3(0.0f, h, 0.0f)))
                rise = c.position.y() - before;
            // The side sweep carries only the horizontal part of the move.
            RawSweep(world, shape, c, btVector3(m.x(), 0.0f, 0.0f));
            // Down by the rise plus the gravity move, lengthened by half. Resting in frame 1:
            // (-0.0042 - 0.45) * 1.5 ≈ -0.681. A hit resets vy, so a standing box builds no
            // falling speed.
            if (RawSweep(world, shape, c, btVector3(0.0f, (m.y() - rise) * 1.5f, 0.0f)))
                c.vy = 0.0f;
            btTransform transform = c.body->getWorldTransform();
            transform.setOrigin(c.position);
            c.body->setWorldTransform(transform);
            // Keeps the broadphase bounds in step with the moved body.
            world.updateSingleAabb(c.body);
        }
        ++frame;
    }
    // Bodies are removed before the vectors that own them are destroyed, which happens before the
    // world itself; otherwise the world would hold pointers to freed bodies.
    for (auto& body : bodies)
        world.removeRigidBody(body.get());
    world.removeRigidBody(&level);
}
BENCHMARK(BM_RawBulletSweeps)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    qmMemory::Init();
    return RunRatioBenchmarks(argc, argv, [](const RatioReporter& reporter) {
        // A ratio above 1 means the controller passes are slower. Time is reported in microseconds
        // and scaled to milliseconds.
        const double ratio = reporter.Ratio("BM_ControllerManagerPasses", "BM_RawBulletSweeps");
        if (ratio > 0.0)
            printf("Controller passes (%d characters on the level mesh): %.3f ms, %.2fx the time of the same sweeps "
                   "in raw Bullet (goal: 1.2x)\n",
                   kCharacters, reporter.Time("BM_ControllerManagerPasses") * 1e-3, ratio);
    });
}
