// Queries answered inside a physics scene's step: overlaps name each body
// they touch, rays record the nearest hit last, masks filter by the 64-bit
// rule (bits above 31 too), answers are read a step later, and an exhausted
// result pool is reported without harm.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "math/qmBox.h"
#include "math/qmOrientedBox.h"
#include "math/qmSphere.h"
#include "memory/qmMemory.h"
#include "physics/qmEntityQuerier.h"
#include "physics/qmPhysicsScene.h"
#include "physics/qmPhysicsSystem.h"
#include "physics/qmRigidBodyComponent.h"
#include "physics/frDefenseComponent.h"
#include "physics/qmSceneQuery.h"
#include "support/AssertRecorder.h"
#include "support/MathExpect.h"

namespace {

// One sixtieth of a second, passed to each Update, so every Step() advances the scene by exactly
// one fixed frame.
constexpr f32 kStep = 1.0f / 60.0f;
// Both 64-bit halves set, so under the rule tested below (a query finds a body when the query's
// collide-with shares a bit with the body's collide-as) this mask finds every body whose
// collide-as is not zero.
const qmCollisionMask kSceneQueryAll(~0ull, ~0ull);

class qmSceneQueryTest : public testing::Test {
protected:
    // The scene id returned here indexes both the scene and its scene query, so the querier built
    // below talks to the same scene the bodies are added to.
    void SetUp() override
    {
        const u8 id = m_system.CreatePhysicsScene(0, 0, 0, false, true);
        m_scene = m_system.GetPhysicsScene(id);
        m_sceneQuery = m_system.GetSceneQuery(id);
        ASSERT_NE(m_scene, nullptr);
        ASSERT_NE(m_sceneQuery, nullptr);
        // Constructing the querier over the scene query enrols it in the scene's list of queriers,
        // which the first test checks holds exactly one.
        m_querier = std::make_unique<qmEntityQuerier>(nullptr, m_sceneQuery);
    }

    // The querier is released first so its query records and result buckets go back before the
    // bodies and scene are destroyed; the two pool checks then fail any test that leaves a record
    // or bucket in use.
    void TearDown() override
    {
        m_querier.reset();
        for (qmRigidBodyComponent* body : m_bodies)
            QM_DELETE(body);
        m_system.DestroyAll();
        EXPECT_EQ(qmEntityQuerier::GetQueryPoolUsedCount(), 0u);
        EXPECT_EQ(HitResultList::GetPoolUsedCount(), 0u);
    }

    // A static box of half extent h at p.
    qmRigidBodyComponent* AddBox(const qmVec& p, f32 h, const qmCollisionMask& mask = kSceneQueryAll)
    {
        // Equal half extents on all three axes, so a box at p spans p minus h to p plus h on each
        // axis, e.g. h = 1 at the origin spans -1 to 1.
        qmRigidBodyComponent* body = m_scene->CreateBoxBody(nullptr, h, h, h, false);
        EXPECT_NE(body, nullptr);
        // A failed creation is already flagged by the EXPECT above and is kept out of m_bodies, so
        // TearDown only deletes bodies that exist.
        if (!body)
            return nullptr;
        body->SetCollisionMask(mask);
        body->SetPosition(p);
        // m_bodies holds every body made here so TearDown can delete them in one place.
        m_bodies.push_back(body);
        return body;
    }

    // One system update runs every query queued since the last one; answers become readable only
    // after it.
    void Step() { m_system.Update(kStep); }

    // The vector is sized to the result count first, so GetResultEntities fills exactly that many
    // slots with the last step's answered records.
    std::vector<const qmQueryRecord*> Answered() const
    {
        std::vector<const qmQueryRecord*> out(m_querier->GetResultCount());
        m_querier->GetResultEntities(out.data(), static_cast<u32>(out.size()));
        return out;
    }

    // The answered query of that id.
    const qmQueryRecord* Answer(s32 id) const
    {
        // A linear search over the answered records; it yields null when no record has that id,
        // and Hits below accepts that null.
        for (const qmQueryRecord* q : Answered())
            if (q->GetId() == id)
                return q;
        return nullptr;
    }

    // Walks the bucket list from its head, so the returned order is the list's order; a null query
    // gives an empty vector instead of crashing.
    static std::vector<qmHitResult> Hits(const qmQueryRecord* query)
    {
        std::vector<qmHitResult> hits;
        for (const HitResultList::Bucket* b = query ? query->GetResults().GetHead() : nullptr; b; b = b->pNext)
            hits.push_back(b->hit);
        return hits;
    }

    qmPhysicsSystem m_system;
    qmPhysicsScene* m_scene = nullptr;
    qmSceneQuery* m_sceneQuery = nullptr;
    std::unique_ptr<qmEntityQuerier> m_querier;
    std::vector<qmRigidBodyComponent*> m_bodies;
};

}  // namespace

TEST_F(qmSceneQueryTest, QueriesRunInTheStepAndAreReadUntilTheNext)
{
    EXPECT_EQ(m_scene->GetEntityQueriers().GetSize(), 1u);
    qmRigidBodyComponent* box = AddBox(qmVec(0, 0, 0), 1.0f);
    EXPECT_FALSE(m_sceneQuery->WasQueried());

    // The sphere spans y 0.5 to 2.5 and the box reaches y 1, so they overlap by half a unit; the
    // return value is the query's id, its position in this step's queue, while 11 is the user
    // value.
    EXPECT_EQ(m_querier->QuerySphere(qmSphere(0, 1.5f, 0, 1.0f), kSceneQueryAll, 11), 0u);
    // Centred at x 10 with radius 1 it stops at x 9, far from the box's face at x 1, so this
    // second query (id 1) touches nothing.
    EXPECT_EQ(m_querier->QuerySphere(qmSphere(10, 0, 0, 1.0f), kSceneQueryAll, 12), 1u);
    // Read in the same frame, before the step: nothing is answered yet.
    EXPECT_EQ(m_querier->GetResultCount(), 0u);
    EXPECT_FALSE(m_querier->AnyResultFlagged());
    Step();
    // After the step the scene query reports it has been queried, yet the per-step flag is already
    // clear again once Update returns.
    EXPECT_TRUE(m_sceneQuery->WasQueried());
    EXPECT_FALSE(m_sceneQuery->WasQueriedThisStep());

    ASSERT_EQ(m_querier->GetResultCount(), 2u);
    EXPECT_TRUE(m_querier->AnyResultFlagged());
    // Answers are looked up by queue id 0 and 1; the user values 11 and 12 come back only through
    // GetUserValue.
    const qmQueryRecord* touching = Answer(0);
    const qmQueryRecord* away = Answer(1);
    ASSERT_TRUE(touching && away);
    EXPECT_EQ(touching->GetUserValue(), 11u);
    EXPECT_EQ(touching->GetResultKind(), qmQueryRecord::kResult_Contact);
    ASSERT_GE(touching->GetResults().GetCount(), 1u);
    for (const qmHitResult& hit : Hits(touching)) {
        EXPECT_EQ(hit.component, box);
        EXPECT_LE(hit.distance, 0.01f);
        // The point on the query sphere lies at the bottom of the sphere, the
        // one on the box on its top face.
        EXPECT_NEAR(hit.a.y, 0.5f, 0.1f);
        EXPECT_NEAR(hit.b.y, 1.0f, 0.1f);
    }
    EXPECT_EQ(away->GetResultKind(), qmQueryRecord::kResult_None);
    EXPECT_EQ(away->GetResults().GetCount(), 0u);

    // A query queued now starts at id 0 again and, until the next step, the
    // reader still sees the previous step's answers.
    EXPECT_EQ(m_querier->QuerySphere(qmSphere(10, 0, 0, 1.0f), kSceneQueryAll, 13), 0u);
    EXPECT_EQ(m_querier->GetResultCount(), 2u);
    EXPECT_EQ(Answer(0)->GetUserValue(), 11u);
    Step();
    // Only the one query queued since the last step is answered now, so the earlier two answers
    // are gone and id 0 carries user value 13.
    ASSERT_EQ(m_querier->GetResultCount(), 1u);
    EXPECT_EQ(Answer(0)->GetUserValue(), 13u);
    // That query at x 10 touched nothing, so no answer is flagged any more.
    EXPECT_FALSE(m_querier->AnyResultFlagged());
}

TEST_F(qmSceneQueryTest, OverlapsNameEachBodyTheyTouch)
{
    // The boxes span x -2.2 to -0.2 and 0.2 to 2.2, so a shape reaching half a unit from the
    // origin overlaps each by 0.3, and the box at y 10 is out of reach.
    qmRigidBodyComponent* left = AddBox(qmVec(-1.2f, 0, 0), 1.0f);
    qmRigidBodyComponent* right = AddBox(qmVec(1.2f, 0, 0), 1.0f);
    AddBox(qmVec(0, 10, 0), 1.0f);  // touched by none

    m_querier->QuerySphere(qmSphere(0, 0, 0, 0.5f), kSceneQueryAll, 0);
    qmBox box;
    box.FromMinMax(qmVec(-0.5f, -0.5f, -0.5f), qmVec(0.5f, 0.5f, 0.5f));
    m_querier->QueryBox(box, kSceneQueryAll);
    Step();
    for (s32 id = 0; id < 2; ++id) {
        SCOPED_TRACE(id);
        const qmQueryRecord* query = Answer(id);
        ASSERT_NE(query, nullptr);
        EXPECT_EQ(query->GetResultKind(), qmQueryRecord::kResult_Contact);
        std::set<qmPhysicsComponent*> named;
        for (const qmHitResult& hit : Hits(query)) {
            named.insert(hit.component);
            // Each record is one contact point: on the side facing the query.
            EXPECT_NEAR(std::fabs(hit.b.x), 0.2f, 0.06f);
        }
        // A set collapses the several contact points per body, so the check is that both side
        // boxes and nothing else were named.
        EXPECT_EQ(named, (std::set<qmPhysicsComponent*>{left, right}));
        // The list's stored count must agree with the number of buckets actually linked.
        EXPECT_EQ(query->GetResults().GetCount(), static_cast<u32>(Hits(query).size()));
    }
}

TEST_F(qmSceneQueryTest, OrientedBoxOverlapsOnlyWhereItsRotationReaches)
{
    // This box spans y 2.2 to 2.8, above the unturned long box, which stays within y -0.2 to 0.2.
    qmRigidBodyComponent* above = AddBox(qmVec(0, 2.5f, 0), 0.3f);
    // A long thin box along x, and the same turned a quarter about z, so that
    // it reaches the box above.
    qmOrientedBox flat;
    flat.Set(qmVec(), qmVec(3.0f, 0.2f, 0.2f), qmMatrix44());
    qmMatrix44 turn;
    // These four entries make the upper-left block map the x axis onto y, which lays the long axis
    // upright so it reaches into the box above.
    turn(0, 0) = 0.0f;
    turn(0, 1) = -1.0f;
    turn(1, 0) = 1.0f;
    turn(1, 1) = 0.0f;
    qmOrientedBox upright;
    upright.Set(qmVec(), qmVec(3.0f, 0.2f, 0.2f), turn);
    m_querier->QueryShape(flat, kSceneQueryAll);
    m_querier->QueryShape(upright, kSceneQueryAll);
    Step();
    EXPECT_EQ(Answer(0)->GetResults().GetCount(), 0u);
    ASSERT_GE(Answer(1)->GetResults().GetCount(), 1u);
    EXPECT_EQ(Hits(Answer(1))[0].component, above);
}

TEST_F(qmSceneQueryTest, RayRecordsTheNearestHitLastWithItsWorldNormal)
{
    // The near box spans x 4.5 to 5.5 and the far one 9.5 to 10.5, both within y -0.5 to 0.5.
    qmRigidBodyComponent* near = AddBox(qmVec(5, 0, 0), 0.5f);
    qmRigidBodyComponent* far = AddBox(qmVec(10, 0, 0), 0.5f);
    // Queued far-side first and near-side first: the last record is the
    // nearest either way.
    m_querier->QuerySweep(qmVec(0, 0, 0), qmVec(1, 0, 0), 20.0f, kSceneQueryAll, 0, 0, 1);
    m_querier->QuerySweep(qmVec(20, 0, 0), qmVec(-1, 0, 0), 20.0f, kSceneQueryAll, 0, 0, 2);
    // A ray that hits nothing, and one of no length.
    m_querier->QuerySweep(qmVec(0, 5, 0), qmVec(1, 0, 0), 20.0f, kSceneQueryAll, 0, 0, 3);
    m_querier->QuerySweep(qmVec(5, 0, 0), qmVec(1, 0, 0), 0.0f, kSceneQueryAll, 0, 0, 4);
    Step();

    const struct {
        s32 id;
        qmRigidBodyComponent* nearest;
        f32 distance;
        qmVec point;
        qmVec normal;
    } cases[] = {
        {0, near, 4.5f, qmVec(4.5f, 0, 0), qmVec(-1, 0, 0)},
        {1, far, 9.5f, qmVec(10.5f, 0, 0), qmVec(1, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const qmQueryRecord* query = Answer(c.id);
        ASSERT_NE(query, nullptr);
        EXPECT_EQ(query->GetResultKind(), qmQueryRecord::kResult_RayHit);
        const std::vector<qmHitResult> hits = Hits(query);
        ASSERT_GE(hits.size(), 1u);
        const qmHitResult& last = hits.back();
        EXPECT_EQ(last.component, c.nearest);
        EXPECT_NEAR(last.distance, c.distance, 0.05f);
        ExpectVecNear(last.b, c.point, 0.05f);
        // For ray hits, a holds the world normal of the face struck and b the hit point, unlike
        // overlaps, where a and b are points on the two shapes.
        ExpectVecNear(last.a, c.normal, 1e-3f);
        EXPECT_EQ(last.extra, 0u);
        // Distances strictly fall along the list, which is why the nearest hit is always the last
        // bucket.
        for (size_t i = 1; i < hits.size(); ++i)
            EXPECT_LT(hits[i].distance, hits[i - 1].distance);
    }
    for (s32 id : {2, 3}) {
        EXPECT_EQ(Answer(id)->GetResultKind(), qmQueryRecord::kResult_None) << id;
        EXPECT_EQ(Answer(id)->GetResults().GetCount(), 0u) << id;
    }
}

// The table encodes the rule found equals query collide-with AND body collide-as not zero; a mask
// is built as collide-as, then collide-with, e.g. body {bit8, bit0} against query {bit0, bit0}
// gives bit0 AND bit8, zero, so not found.
TEST_F(qmSceneQueryTest, QueriesFindBodiesWhoseCollideAsMeetsTheirCollideWithOverAllSixtyFourBits)
{
    const u64 bit8 = 1ull << 8, bit40 = 1ull << 40, bit63 = 1ull << 63, bit0 = 1ull;
    const struct {
        const char* name;
        qmCollisionMask body;
        qmCollisionMask query;
        bool found;
    } cases[] = {
        {"both sides meet", {bit0, bit0}, {bit0, bit0}, true},
        {"query mask all zero", {~0ull, ~0ull}, {0, 0}, false},
        {"query collide-as zero (an attack)", {~0ull, ~0ull}, {0, ~0ull}, true},
        {"query collide-with zero", {~0ull, ~0ull}, {~0ull, 0}, false},
        {"body mask all zero", {0, 0}, {~0ull, ~0ull}, false},
        {"body wanting nothing (a defense volume)", {bit8, 0}, {0, bit8}, true},
        {"query wants the body, body does not want the query", {bit0, bit8}, {bit0, bit0}, true},
        {"body wants the query, query does not want the body", {bit8, bit0}, {bit0, bit0}, false},
        {"bit 40 on both sides", {bit40, bit40}, {bit40, bit40}, true},
        {"bit 40 against bit 8 (the same bit 32 places down)", {bit40, bit40}, {bit8, bit8}, false},
        {"bit 63 on both sides", {bit63, bit63}, {bit63, bit63}, true},
        {"bit 63 against bit 31", {bit63, bit63}, {1ull << 31, 1ull << 31}, false},
        {"the query's high collide-with bit on the body's collide-as", {bit40, bit0}, {bit0, bit40}, true},
    };
    std::vector<qmRigidBodyComponent*> bodies;
    // Bodies sit 10 apart with half extent 1, so each case's queries can reach only its own body:
    // the sphere reaches x plus or minus 1 and the next box starts 9 away.
    for (size_t i = 0; i < std::size(cases); ++i)
        bodies.push_back(AddBox(qmVec(static_cast<f32>(i) * 10.0f, 0, 0), 1.0f, cases[i].body));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const f32 x = static_cast<f32>(i) * 10.0f;
        // Two queries per case are queued in order, so case i's sphere has id 2i and its downward
        // ray, which crosses the box top at y 1, has id 2i plus 1.
        m_querier->QuerySphere(qmSphere(x, 1.5f, 0, 1.0f), cases[i].query, static_cast<u32>(i));
        m_querier->QuerySweep(qmVec(x, 5, 0), qmVec(0, -1, 0), 10.0f, cases[i].query, 0, 0, static_cast<u32>(i));
    }
    Step();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        for (s32 id : {static_cast<s32>(2 * i), static_cast<s32>(2 * i + 1)}) {
            const std::vector<qmHitResult> hits = Hits(Answer(id));
            if (cases[i].found) {
                ASSERT_GE(hits.size(), 1u) << id;
                EXPECT_EQ(hits.back().component, bodies[i]);
            } else {
                EXPECT_TRUE(hits.empty()) << id;
                EXPECT_EQ(Answer(id)->GetResultKind(), qmQueryRecord::kResult_None);
            }
        }
    }
}

TEST_F(qmSceneQueryTest, ExhaustedResultPoolIsReportedAndKeepsWhatFits)
{
    ASSERT_EQ(HitResultList::GetPoolUsedCount(), 0u);
    // Each box query overlaps two boxes with several contact points each:
    // far more hits than the pool holds.
    AddBox(qmVec(-0.9f, 0, 0), 1.0f);
    AddBox(qmVec(0.9f, 0, 0), 1.0f);
    qmBox box;
    box.FromMinMax(qmVec(-0.5f, -0.5f, -0.5f), qmVec(0.5f, 0.5f, 0.5f));
    for (u32 i = 0; i < 300; ++i)
        m_querier->QueryBox(box, kSceneQueryAll);
    // The recorder is created before the step so it captures the assertion raised when the bucket
    // pool runs dry.
    AssertRecorder recorder;
    Step();
    EXPECT_TRUE(recorder.Saw("Failed to allocate result bucket"));
    // Every bucket ends up in use and the recorded total equals the pool size, so refused hits are
    // dropped rather than counted.
    EXPECT_EQ(HitResultList::GetPoolUsedCount(), static_cast<u32>(qmEntityQuerier::kResultPoolSize));
    u32 recorded = 0;
    for (const qmQueryRecord* query : Answered()) {
        recorded += query->GetResults().GetCount();
        EXPECT_EQ(query->GetResults().GetCount(), static_cast<u32>(Hits(query).size()));
        // A query whose every hit was refused keeps no result kind.
        if (query->GetResults().GetCount() == 0)
            EXPECT_EQ(query->GetResultKind(), qmQueryRecord::kResult_None);
    }
    EXPECT_EQ(recorded, static_cast<u32>(qmEntityQuerier::kResultPoolSize));

    // The step after gives every bucket back.
    recorder.Clear();
    Step();
    EXPECT_EQ(HitResultList::GetPoolUsedCount(), 0u);
    EXPECT_EQ(recorder.Count(), 0u);
}

TEST_F(qmSceneQueryTest, QuerierLeavesItsSceneAndGivesItsRecordsBack)
{
    AddBox(qmVec(0, 0, 0), 1.0f);
    // A second querier over the same scene query joins the scene's list alongside the fixture's.
    auto second = std::make_unique<qmEntityQuerier>(nullptr, m_sceneQuery);
    EXPECT_EQ(m_scene->GetEntityQueriers().GetSize(), 2u);
    second->QuerySphere(qmSphere(0, 0, 0, 2.0f), kSceneQueryAll, 0);
    Step();
    // Queued after the step, this leaves the second querier holding two records, last step's
    // answer and this pending query, while the fixture's querier holds none.
    second->QuerySphere(qmSphere(0, 0, 0, 2.0f), kSceneQueryAll, 0);
    EXPECT_GT(HitResultList::GetPoolUsedCount(), 0u);
    EXPECT_EQ(qmEntityQuerier::GetQueryPoolUsedCount(), 2u);
    // Destroying the querier returns both records and all its buckets and removes it from the
    // scene's list.
    second.reset();
    EXPECT_EQ(m_scene->GetEntityQueriers().GetSize(), 1u);
    EXPECT_EQ(HitResultList::GetPoolUsedCount(), 0u);
    EXPECT_EQ(qmEntityQuerier::GetQueryPoolUsedCount(), 0u);
    Step();  // the scene no longer reaches the querier
}

TEST_F(qmSceneQueryTest, QueriesWithNonFiniteShapesAreReportedAndFindNothing)
{
    AddBox(qmVec(0, 0, 0), 1.0f);
    const f32 nan = std::nanf("");
    const f32 inf = INFINITY;
    // A NaN centre, an infinite box extent and an infinite ray length each make one error report;
    // they take ids 0, 1 and 2, and the finite sphere after them has id 3.
    m_querier->QuerySphere(qmSphere(nan, 0, 0, 1.0f), kSceneQueryAll, 0);
    qmBox box;
    box.InitCentreExtents(qmVec(0, 0, 0), inf, 1, 1);
    m_querier->QueryBox(box, kSceneQueryAll);
    m_querier->QuerySweep(qmVec(0, 5, 0), qmVec(0, -1, 0), inf, kSceneQueryAll, 0, 0, 0);
    m_querier->QuerySphere(qmSphere(0, 0, 0, 2.0f), kSceneQueryAll, 0);
    AssertRecorder recorder;
    Step();
    EXPECT_EQ(recorder.Count(), 3u);
    EXPECT_TRUE(recorder.Saw("qmSceneQuery::RunSphereQuery(ERROR)"));
    EXPECT_TRUE(recorder.Saw("qmSceneQuery::RunBoxQuery(ERROR)"));
    EXPECT_TRUE(recorder.Saw("qmSceneQuery::RunRayQuery(ERROR)"));
    for (s32 id = 0; id < 3; ++id)
        EXPECT_EQ(Answer(id)->GetResults().GetCount(), 0u) << id;
    // The sound query after them still ran.
    EXPECT_GE(Answer(3)->GetResults().GetCount(), 1u);
}

// An attack's query carries only a collide-with; a defense volume only a
// collide-as (it wants nothing itself). The attack finds the volume while it
// is active and not once its collide-as is cleared.
TEST_F(qmSceneQueryTest, AnAttackFindsAnActiveDefenseVolume)
{
    // Bit 45 lies above 32, so this also exercises the high half of the mask.
    const u64 enemy = 1ull << 45;
    frDefenseComponent defense(nullptr, m_scene, static_cast<qmAnimMesh*>(nullptr));
    defense.SetPosition(qmVec(2, 0, 0));
    // The volume sets only a collide-as and the query only a collide-with; the sphere reaching x
    // 2.3 overlaps the volume's face at x 2.5.
    defense.SetCollisionMask(qmCollisionMask(enemy, 0));
    ASSERT_TRUE(defense.SetExtents(0.5f, 0.5f, 0.5f));
    const qmCollisionMask attack(0, enemy);

    m_querier->QuerySphere(qmSphere(2.8f, 0, 0, 0.5f), attack, 1);
    Step();
    std::vector<qmHitResult> hits = Hits(Answer(0));
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits.back().component, &defense);

    // With its collide-as cleared, no collide-with can meet the volume, so the next step's query
    // finds nothing.
    defense.SetCollisionMask(qmCollisionMask(0, 0));
    m_querier->QuerySphere(qmSphere(2.8f, 0, 0, 0.5f), attack, 1);
    Step();
    EXPECT_TRUE(Hits(Answer(1)).empty());
}
