// The 64-bit collision filter: the rule itself, and the same rule applied by
// a physics scene to every pair of bodies (boxes, spheres, capsules, level
// meshes), including a mask change on a body already in the world.
#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include "physics/qmCollisionMask.h"
#include "physics/qmPhysicsFilter.h"
#include "support/PhysicsTestBodies.h"

namespace {

const u64 kBit40 = 1ull << 40;
const u64 kBit63 = 1ull << 63;
const u64 kAll = ~0ull;

struct MaskCase {
    const char* name;
    qmCollisionMask a;
    qmCollisionMask b;
    bool meet;
};

// Worked by hand: A and B meet when A.as & B.with and B.as & A.with are both
// non-zero.
const MaskCase kMaskCases[] = {
    {"all zero vs all ones", qmCollisionMask(0, 0), qmCollisionMask(kAll, kAll), false},
    {"zero collide-with vs all ones", qmCollisionMask(kAll, 0), qmCollisionMask(kAll, kAll), false},
    {"zero collide-as vs all ones", qmCollisionMask(0, kAll), qmCollisionMask(kAll, kAll), false},
    {"bit 0 both ways", qmCollisionMask(1, 1), qmCollisionMask(1, 1), true},
    {"bit 40 both ways", qmCollisionMask(kBit40, kBit40), qmCollisionMask(kBit40, kBit40), true},
    {"bit 40 against bit 8 (40 - 32)", qmCollisionMask(kBit40, kBit40), qmCollisionMask(1ull << 8, 1ull << 8), false},
    {"bit 63 both ways", qmCollisionMask(kBit63, kBit63), qmCollisionMask(kBit63, kBit63), true},
    {"bit 63 against bit 31", qmCollisionMask(kBit63, kBit63), qmCollisionMask(1ull << 31, 1ull << 31), false},
    {"bit 40 as, bit 63 with, and the mirror", qmCollisionMask(kBit40, kBit63), qmCollisionMask(kBit63, kBit40),
     true},
    {"one-sided: A wants B, B does not want A", qmCollisionMask(1, 2), qmCollisionMask(2, 4), false},
    {"one-sided: B wants A, A does not want B", qmCollisionMask(1, 4), qmCollisionMask(2, 1), false},
    {"level geometry against a prop", qmCollisionMask(1, kAll), qmCollisionMask(2, 3), true},
};

}  // namespace

TEST(qmCollisionMask, MeetsFollowsTheRuleBothWaysOnEveryBit)
{
    for (const MaskCase& c : kMaskCases) {
        EXPECT_EQ(c.a.Meets(c.b), c.meet) << c.name;
        EXPECT_EQ(c.b.Meets(c.a), c.meet) << c.name << " (mirrored)";
    }
}

TEST(qmCollisionMask, FourWordsAreAsLowAsHighWithLowWithHigh)
{
    const qmCollisionMask mask(0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u);
    EXPECT_EQ(mask.GetCollideAs(), 0x2222222211111111ull);
    EXPECT_EQ(mask.GetCollideWith(), 0x4444444433333333ull);
    EXPECT_EQ(mask, qmCollisionMask(0x2222222211111111ull, 0x4444444433333333ull));
    EXPECT_NE(mask, qmCollisionMask(0x2222222211111111ull, 0x4444444433333334ull));
    EXPECT_EQ(qmCollisionMask(), qmCollisionMask(0, 0));
}

TEST(qmCollisionMask, ABodyWithoutAComponentIsAllOnes)
{
    btCollisionObject bare;
    EXPECT_EQ(qmGetCollisionMask(&bare), qmCollisionMask(kAll, kAll));
    EXPECT_EQ(qmGetCollisionMask(nullptr), qmCollisionMask(kAll, kAll));
    EXPECT_FALSE(qmBodiesMeet(&bare, nullptr));
}

namespace {

enum class MaskShape { Box, Sphere, Capsule, Mesh };

// A static box at the origin and a second body of the given shape that
// overlaps it; both with the given masks. True when the step gave the pair
// any contact.
bool MaskPairTouches(MaskShape shape, const qmCollisionMask& first, const qmCollisionMask& second)
{
    qmPhysicsScene scene(nullptr);
    PhysicsTestSlab slab(0.0f, -2.0f, 2.0f, -2.0f, 2.0f);
    PhysicsBodyPtr a;
    if (shape == MaskShape::Mesh) {
        a.reset(scene.CreateStaticMesh(nullptr, slab.Mesh(), first, 0.0f, false));
    } else {
        a.reset(scene.CreateBoxBody(nullptr, 1.0f, 1.0f, 1.0f, false));
        a->SetCollisionMask(first);
    }
    PhysicsBodyPtr b;
    switch (shape) {
    case MaskShape::Box:
    case MaskShape::Mesh:
        b.reset(scene.CreateBoxBody(nullptr, 0.5f, 0.5f, 0.5f, true));
        break;
    case MaskShape::Sphere:
        b.reset(scene.CreateSphereBody(nullptr, 0.5f, true));
        break;
    case MaskShape::Capsule:
        b.reset(scene.CreateCapsuleBody(nullptr, 0.3f, 0.6f, true));
        break;
    }
    b->SetCollisionMask(second);
    // Sunk a little into the top of the first body.
    b->SetPosition(shape == MaskShape::Mesh ? qmVec(0.0f, 0.2f, 0.0f) : qmVec(0.0f, 1.2f, 0.0f));
    PhysicsContactLog log;
    log.Listen(a.get());
    log.Listen(b.get());
    scene.Step(1.0f / 60.0f);
    return !log.contacts.empty();
}

}  // namespace

TEST(qmCollisionMask, EveryShapeIsFilteredByItsComponentMasksInTheBroadphase)
{
    const MaskShape shapes[] = {MaskShape::Box, MaskShape::Sphere, MaskShape::Capsule, MaskShape::Mesh};
    const char* names[] = {"box", "sphere", "capsule", "mesh"};
    for (int s = 0; s < 4; ++s) {
        for (const MaskCase& c : kMaskCases) {
            EXPECT_EQ(MaskPairTouches(shapes[s], c.a, c.b), c.meet) << names[s] << ": " << c.name;
        }
    }
}

TEST(qmCollisionMask, AChangedMaskTakesEffectOnTheNextStepWithoutReAdding)
{
    qmPhysicsScene scene(nullptr);
    // The ground is static: nothing but the mask change makes the broadphase
    // look at its pairs again.
    PhysicsBodyPtr ground(scene.CreateBoxBody(nullptr, 5.0f, 0.5f, 5.0f, false));
    ground->SetCollisionMask(qmCollisionMask(kBit40, kAll));
    PhysicsBodyPtr box(scene.CreateBoxBody(nullptr, 0.5f, 0.5f, 0.5f, true));
    box->SetCollisionMask(qmCollisionMask(kBit63, kBit40));
    box->SetPosition(qmVec(0.0f, 0.99f, 0.0f));
    PhysicsContactLog log;
    log.Listen(box.get());
    btBroadphaseProxy* proxy = ground->GetBody()->getBroadphaseHandle();

    scene.Step(1.0f / 60.0f);
    EXPECT_FALSE(log.contacts.empty()) << "meeting masks";

    // Setting the same mask again changes nothing.
    ground->SetCollisionMask(qmCollisionMask(kBit40, kAll));
    log.contacts.clear();
    scene.Step(1.0f / 60.0f);
    EXPECT_FALSE(log.contacts.empty()) << "the same mask again";

    // The ground now belongs to bit 41 only: the very next step has no
    // contact.
    ground->SetCollisionMask(qmCollisionMask(1ull << 41, kAll));
    log.contacts.clear();
    scene.Step(1.0f / 60.0f);
    EXPECT_TRUE(log.contacts.empty()) << "after the change";

    // And back: contacts again on the next step.
    ground->SetCollisionMask(qmCollisionMask(kBit40, kAll));
    log.contacts.clear();
    scene.Step(1.0f / 60.0f);
    EXPECT_FALSE(log.contacts.empty()) << "after changing back";
    EXPECT_EQ(ground->GetBody()->getBroadphaseHandle(), proxy) << "the ground kept its broadphase entry";
}
