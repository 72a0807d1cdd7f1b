// frStaticCollision and the static collision record set it is built from:
// hand-made sets read and refused (a table of damaged ones, each read from
// bytes that end at an inaccessible page), entities built in a real physics
// scene from each record, a set read twice, and the factory's constructor.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "files/qmStaticCollisionFormat.h"
#include "framework/frStaticCollision.h"
#include "framework/qmEntityDesc.h"
#include "framework/qmEntityFactory.h"
#include "memory/qmMemory.h"
#include "physics/qmPhysicsScene.h"
#include "physics/qmRigidBodyComponent.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"
#include "support/GuardedBuffer.h"
#include "support/PhysicsTestBodies.h"
#include "support/StaticCollisionRecords.h"

namespace {

// Sixty steps per simulated second, so the 240 steps of the drop test give four seconds for the
// box to fall and settle.
const f32 kCollisionStep = 1.0f / 60.0f;

// One triangle in the plane y = 0 (vertices 0, 1, 2).
PhysicsTestMesh OneTriangle()
{
    PhysicsTestMesh mesh;
    mesh.vertices = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    mesh.indices = {0, 1, 2};
    return mesh;
}

// A ground slab (top at y = 1) and a single triangle, with their masks.
StaticCollisionTestSet TwoRecordSet()
{
    // Only the triangle record sets its flags, to 1. The masks 0x11 and 0x22 are distinct, so each
    // built entity can be matched to its record.
    StaticCollisionTestRecord ground;
    ground.collideAs = 0x11;
    ground.mesh = PhysicsTestSlab(1.0f, -20.0f, 20.0f, -5.0f, 5.0f);
    StaticCollisionTestRecord triangle;
    triangle.collideAs = 0x22;
    triangle.flags = 1;
    triangle.mesh = OneTriangle();
    return StaticCollisionTestSet({ground, triangle});
}

// Roots are made with QM_NEW on the engine heap, so they must go back through QM_DELETE. The
// unique_ptr lets a test release its root early with reset().
struct RootDeleter {
    void operator()(qmEntity* root) const { QM_DELETE(root); }
};
using RootPtr = std::unique_ptr<qmEntity, RootDeleter>;

// Every record of a checked set built under root, as the environment does.
std::vector<qmEntity*> BuildAll(qmEntity* root, qmPhysicsScene* scene, const u8* data, u32 count)
{
    // Entities come out in record order. A record whose Create returns null is skipped, so the
    // result can be shorter than count, as in the empty-mesh test. The data must already have
    // passed Check, because GetRecord and GetShapeBlock take no size and do no bounds checks of
    // their own.
    std::vector<qmEntity*> built;
    for (u32 i = 0; i < count; ++i) {
        const u8* record = qmStaticCollisionFormat::GetRecord(data, i);
        // The record supplies its shape block, bit 0 of its flags and its collide-as. Nothing else
        // from the record reaches Create.
        qmEntity* entity = frStaticCollision::Create(root, scene, nullptr,
                                                     qmStaticCollisionFormat::GetShapeBlock(data, record),
                                                     qmStaticCollisionFormat::GetFlags(record) & 1,
                                                     qmStaticCollisionFormat::GetCollideAs(record));
        // Only built entities join the root, so a failed record leaves the child count unchanged.
        if (entity) {
            root->AddChild(entity);
            built.push_back(entity);
        }
    }
    return built;
}

}  // namespace

TEST(frStaticCollisionRecords, AHandMadeSetIsReadInPlace)
{
    const StaticCollisionTestSet set = TwoRecordSet();
    // 99 is a sentinel, and Check must overwrite it with the real count on success.
    u32 count = 99;
    EXPECT_EQ(qmStaticCollisionFormat::Check(set.Bytes(), set.Size(), &count), nullptr);
    EXPECT_EQ(count, 2u);
    const u8* second = qmStaticCollisionFormat::GetRecord(set.Bytes(), 1);
    // The header is 12 bytes and each record 32, so record 1 starts at byte 12 + 32 = 44.
    EXPECT_EQ(second, set.Bytes() + 12 + 32);
    EXPECT_EQ(qmStaticCollisionFormat::GetCollideAs(second), 0x22u);
    EXPECT_EQ(qmStaticCollisionFormat::GetFlags(second), 1u);
    // GetShapeBlock resolves the record's stored offset against the set's base, so it needs both
    // pointers. It must land on the block the builder placed at ShapeOffset(1).
    EXPECT_EQ(qmStaticCollisionFormat::GetShapeBlock(set.Bytes(), second), set.Bytes() + set.ShapeOffset(1));
    const qmStaticCollisionFormat::Shape shape =
        qmStaticCollisionFormat::ReadShape(set.Bytes() + set.ShapeOffset(1));
    // These are ASSERTs rather than EXPECTs because the reads below use vertices[3] and
    // indices[2], which need at least 3 vertices and 1 triangle.
    ASSERT_EQ(shape.vertexCount, 3u);
    ASSERT_EQ(shape.triangleCount, 1u);
    // Vertices are packed as three floats each, so float 3 is the x of OneTriangle's second vertex
    // (1, 0, 0).
    EXPECT_EQ(shape.vertices[3], 1.0f);  // vertex 1's x
    EXPECT_EQ(shape.indices[2], 2u);

    // A set with no records is just its header.
    const StaticCollisionTestSet empty({});
    EXPECT_EQ(empty.Size(), 12u);
    // A zero count is valid: Check succeeds and overwrites the earlier 2 with 0.
    EXPECT_EQ(qmStaticCollisionFormat::Check(empty.Bytes(), empty.Size(), &count), nullptr);
    EXPECT_EQ(count, 0u);
}

TEST(frStaticCollisionRecords, DamagedSetsAreRefusedWithAnError)
{
    // Worked sizes for some cases: cutting at 12 + 32 + 20 = 64 bytes stops inside the second
    // record, which needs bytes 44 to 76. Moving the record array to 40 bytes before the end
    // leaves room for less than the two 32-byte records, which need 64. A count of 0xFFFFFFFF
    // times 32 bytes would overflow a 32-bit product, and the case still expects a refusal.
    struct Case {
        const char* what;
        // Damage done to the two-record set; size: bytes kept (0: all).
        void (*damage)(StaticCollisionTestSet& set, u32& size);
        // This is the exact string Check must return. Validate adds the caller's name and a fixed
        // prefix in front of it.
        const char* problem;
    };
    // Going by the offsets the cases write: the header holds the record count at byte 4 and the
    // record-array offset at byte 8, and the first record keeps its shape offset at 12 + 24. In a
    // shape block, the vertex count is at +4, the vertex array offset at +8, the triangle count at
    // +20 and the vertices from +28. The triangle indices follow the 36 bytes of three vertices.
    const Case cases[] = {
        {"cut inside the header", [](StaticCollisionTestSet&, u32& size) { size = 11; },
         "the record set is shorter than its header"},
        {"no header at all", [](StaticCollisionTestSet&, u32& size) { size = 0; },
         "the record set is shorter than its header"},
        {"a count past the file", [](StaticCollisionTestSet& set, u32&) { set.Put(4, 1000); },
         "the record array lies outside the file"},
        {"the largest count", [](StaticCollisionTestSet& set, u32&) { set.Put(4, 0xFFFFFFFFu); },
         "the record array lies outside the file"},
        {"a record array past the end", [](StaticCollisionTestSet& set, u32&) { set.Put(8, set.Size() - 40); },
         "the record array lies outside the file"},
        {"cut inside the second record", [](StaticCollisionTestSet&, u32& size) { size = 12 + 32 + 20; },
         "the record array lies outside the file"},
        {"a shape block past the end", [](StaticCollisionTestSet& set, u32&) { set.Put(12 + 24, set.Size() - 8); },
         "a shape block lies outside the file"},
        {"a vertex count past the end",
         [](StaticCollisionTestSet& set, u32&) { set.Put(set.ShapeOffset(1) + 4, 0x10000000u); },
         "a vertex array lies outside the file"},
        {"a triangle count past the end",
         [](StaticCollisionTestSet& set, u32&) { set.Put(set.ShapeOffset(1) + 20, 2); },
         "a triangle array lies outside the file"},
        {"cut inside the last triangle",
         [](StaticCollisionTestSet& set, u32& size) { size = set.Size() - 1; },
         "a triangle array lies outside the file"},
        {"a vertex array off its 4-byte boundary",
         [](StaticCollisionTestSet& set, u32&) { set.Put(set.ShapeOffset(1) + 8, 26); },
         "a vertex or triangle array is not on a 4-byte boundary"},
        {"a vertex that is not a number",
         [](StaticCollisionTestSet& set, u32&) {
             // The NaN goes to +28 + 4, the second float of the first vertex. Every count and
             // offset stays sound, so only the finite-number rule can refuse the set.
             const f32 nan = std::numeric_limits<f32>::quiet_NaN();
             std::memcpy(set.Bytes() + set.ShapeOffset(1) + 28 + 4, &nan, 4);
         },
         "a vertex is not a finite number"},
        {"a triangle naming vertex 3 of 3",
         [](StaticCollisionTestSet& set, u32&) { set.Put(set.ShapeOffset(1) + 28 + 36 + 8, 3); },
         "a triangle names a vertex that does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh set, so damage never carries over into the next case.
        StaticCollisionTestSet set = TwoRecordSet();
        // size starts as the whole set. The cut cases shrink it, and the other cases keep it and
        // only rewrite words in the set.
        u32 size = set.Size();
        c.damage(set, size);
        // The bytes end at an inaccessible page: a read past them faults.
        const GuardedBuffer guarded(std::string(reinterpret_cast<const char*>(set.Bytes()), size));
        ASSERT_NE(guarded.Data(), nullptr);
        const u8* data = reinterpret_cast<const u8*>(guarded.Data());
        u32 count = 77;
        const char* problem = qmStaticCollisionFormat::Check(data, size, &count);
        ASSERT_NE(problem, nullptr);
        EXPECT_STREQ(problem, c.problem);
        EXPECT_EQ(count, 77u);  // untouched when refused

        // Validate wraps Check and returns false on refusal. It also raises an assertion whose
        // text is the caller's name, "(ERROR)", the fixed prefix and Check's message; the recorder
        // catches that text.
        AssertRecorder recorder;
        EXPECT_FALSE(qmStaticCollisionFormat::Validate(data, size, &count, "frEnvironment::LoadLevelData"));
        EXPECT_TRUE(recorder.Saw(std::string("frEnvironment::LoadLevelData(ERROR) Bad static collision records: ") +
                                 c.problem));
    }
}

TEST(frStaticCollision, EachRecordBecomesAStaticMeshEntity)
{
    qmPhysicsScene scene(nullptr);
    const StaticCollisionTestSet set = TwoRecordSet();
    u32 count = 0;
    ASSERT_EQ(qmStaticCollisionFormat::Check(set.Bytes(), set.Size(), &count), nullptr);
    // A bare entity with no scene or parent serves as the parent of everything BuildAll makes.
    RootPtr root(QM_NEW(g_engineHeap) qmEntity(nullptr, nullptr));
    const std::vector<qmEntity*> built = BuildAll(root.get(), &scene, set.Bytes(), count);
    ASSERT_EQ(built.size(), 2u);

    // The expected masks, in record order as TwoRecordSet lays them out.
    const u64 collideAs[2] = {0x11, 0x22};
    for (u32 i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        qmEntity* entity = built[i];
        // This is the same type id that the factory-made entity reports in the last test.
        EXPECT_EQ(entity->GetTypeId(), 15);
        EXPECT_EQ(entity->GetParent(), root.get());
        // This check guards the static_cast below, which treats the main component as a
        // qmRigidBodyComponent.
        ASSERT_TRUE(IsPhysicsBodyComponent(entity->GetMainComponent()));
        EXPECT_TRUE(entity->IsMainOwned());
        // The record's collide-as; level collision collides with everything.
        EXPECT_EQ(entity->GetCollideAs(), collideAs[i]);
        EXPECT_EQ(entity->GetCollideWith(), ~0ull);
        // The record's flag bit never makes the mesh move.
        const btRigidBody* body = static_cast<qmRigidBodyComponent*>(entity->GetMainComponent())->GetBody();
        // An inverse mass of zero means infinite mass in Bullet, so no contact from the box can
        // move either mesh.
        EXPECT_EQ(body->getInvMass(), 0.0f);
        EXPECT_TRUE(body->isStaticObject());
    }

    // The slab's top is at y = 1: a box of half extent 0.25 dropped on it
    // comes to rest with its centre at 1.25.
    PhysicsBodyPtr box(scene.CreateBoxBody(nullptr, 0.25f, 0.25f, 0.25f, true));
    // 0x11 matches the ground record's collide-as, so the box meets the slab.
    box->SetCollisionMask(qmCollisionMask(0x4, 0x11));
    // The box starts 1.75 above its rest height of 1.25. x is held at 3, so any sideways slide
    // would show in the x check.
    box->SetPosition(qmVec(3.0f, 3.0f, 0.0f));
    for (int i = 0; i < 240; ++i)
        scene.Step(kCollisionStep);
    qmVec p;
    box->GetPosition(p);
    EXPECT_NEAR(p.y, 1.25f, 0.05f);
    EXPECT_NEAR(p.x, 3.0f, 0.05f);
    root.reset();  // the bodies leave the scene before it goes
}

TEST(frStaticCollision, ASetReadTwiceBuildsTheSameAndStaysAsItWas)
{
    qmPhysicsScene scene(nullptr);
    StaticCollisionTestSet set = TwoRecordSet();
    // A copy of the raw words, used to show that neither Check nor the builds write into the set.
    const std::vector<u32> original = set.words;
    RootPtr root(QM_NEW(g_engineHeap) qmEntity(nullptr, nullptr));
    u32 count = 0;
    // Both passes build into the same root, so after two passes it holds four children.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_EQ(qmStaticCollisionFormat::Check(set.Bytes(), set.Size(), &count), nullptr);
        ASSERT_EQ(count, 2u);
        const std::vector<qmEntity*> built = BuildAll(root.get(), &scene, set.Bytes(), count);
        ASSERT_EQ(built.size(), 2u);
        EXPECT_EQ(built[1]->GetCollideAs(), 0x22u);
        qmBox bounds;
        // Record 0 is the slab, so the top of its bounding box is the slab's top at y = 1.
        built[0]->GetMainComponent()->GetAabb(bounds);
        EXPECT_NEAR(bounds.GetMax().y, 1.0f, 1e-4f);
        // Read in place: the offsets are never rewritten as pointers.
        EXPECT_EQ(set.words, original);
    }
    EXPECT_EQ(root->GetChildCount(), 4u);

    // A set of no records builds nothing.
    const StaticCollisionTestSet empty({});
    ASSERT_EQ(qmStaticCollisionFormat::Check(empty.Bytes(), empty.Size(), &count), nullptr);
    // A zero count means BuildAll's loop never runs, so the root keeps its four children.
    EXPECT_TRUE(BuildAll(root.get(), &scene, empty.Bytes(), count).empty());
    EXPECT_EQ(root->GetChildCount(), 4u);
    root.reset();
}

TEST(frStaticCollision, AMeshThatCannotBeBuiltIsReportedAndNoEntityIsMade)
{
    qmPhysicsScene scene(nullptr);
    StaticCollisionTestRecord hollow;  // no vertices, no triangles: the set is sound, the mesh empty
    hollow.collideAs = 0x1;
    const StaticCollisionTestSet set({hollow});
    u32 count = 0;
    // The empty record passes Check, so the failure below comes from Create and not from the
    // reader.
    ASSERT_EQ(qmStaticCollisionFormat::Check(set.Bytes(), set.Size(), &count), nullptr);
    RootPtr root(QM_NEW(g_engineHeap) qmEntity(nullptr, nullptr));
    // Captures debug output so that Create's error line can be searched for.
    DebugOutputCapture output;
    EXPECT_TRUE(BuildAll(root.get(), &scene, set.Bytes(), count).empty());
    EXPECT_NE(output.Text().find("frStaticCollision::Create(ERROR)"), std::string::npos);
    // Without a scene there is nothing to build either.
    EXPECT_EQ(frStaticCollision::Create(root.get(), nullptr, nullptr, set.Bytes() + set.ShapeOffset(0), 0, 1), nullptr);
    // Neither failure left a child on the root.
    EXPECT_EQ(root->GetChildCount(), 0u);
}

TEST(frStaticCollision, TheFactoryConstructorIsReported)
{
    // The entity type needs a registered creator for the factory to build it.
    ASSERT_NE(qmFactory::GetCreator(ENTITYTYPE_FRSTATICCOLLISION), nullptr);
    AssertRecorder recorder;
    // The factory goes through the no-argument constructor, which raises an assertion but still
    // returns an entity.
    qmEntity* entity = qmFactory::Create(ENTITYTYPE_FRSTATICCOLLISION, nullptr, nullptr, nullptr);
    ASSERT_NE(entity, nullptr);
    EXPECT_TRUE(recorder.Saw("Don't use this version of frStaticCollision::frStaticCollision()"));
    EXPECT_EQ(entity->GetTypeId(), 15);
    // That constructor builds no body, so the entity has no main component.
    EXPECT_EQ(entity->GetMainComponent(), nullptr);
    // The entity was never added to a root, so the test deletes it itself.
    QM_DELETE(entity);
}
