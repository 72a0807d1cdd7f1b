// qmEntityQuerier without a scene: queuing, ids, the pending/answered swap,
// the disabled flag, the shared query pool and what the destructor returns.
// (Queries against a world: qmSceneQueryTest.cpp.)
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "math/qmBox.h"
#include "math/qmOrientedBox.h"
#include "math/qmSphere.h"
#include "physics/qmEntityQuerier.h"
#include "support/AssertRecorder.h"

namespace {

// The tests here never query a world, so this mask only has to show up unchanged in every queued
// record.
const qmCollisionMask kQuerierMask(1, 1);

// Sizes the vector by the answered count, so it reads the previous step's answers and never the
// queries still pending.
std::vector<const qmQueryRecord*> AnsweredOf(const qmEntityQuerier& querier)
{
    std::vector<const qmQueryRecord*> out(querier.GetResultCount());
    querier.GetResultEntities(out.data(), static_cast<u32>(out.size()));
    return out;
}

}  // namespace

TEST(qmEntityQuerier, IdsCountFromZeroEachStepAndAnswersStayUntilTheStepAfter)
{
    qmEntityQuerier querier;
    EXPECT_EQ(querier.QuerySphere(qmSphere(1, 2, 3, 4), kQuerierMask, 77), 0u);
    qmBox box;
    box.FromMinMax(qmVec(-1, -2, -3), qmVec(1, 2, 3));
    EXPECT_EQ(querier.QueryBox(box, kQuerierMask), 1u);
    // Ids run 0, 1, 2 in queuing order. A box queued without a user value reads back 0.
    EXPECT_EQ(querier.QuerySweep(qmVec(0, 0, 0), qmVec(1, 0, 0), 5.0f, kQuerierMask, 0, 0, 9), 2u);
    // Queued, not answered: nothing to read yet.
    EXPECT_EQ(querier.GetResultCount(), 0u);
    EXPECT_EQ(querier.GetPendingCount(), 3u);
    ASSERT_NE(querier.FindQuery(1), nullptr);
    // Only three queries are queued, so id 3 is not found.
    EXPECT_EQ(querier.FindQuery(3), nullptr);

    querier.ProcessQueries();
    std::vector<const qmQueryRecord*> answered = AnsweredOf(querier);
    ASSERT_EQ(answered.size(), 3u);
    EXPECT_EQ(answered[0]->GetId(), 0);
    EXPECT_EQ(answered[0]->type, qmQueryRecord::kType_Sphere);
    EXPECT_EQ(answered[0]->GetUserValue(), 77u);
    // For a sphere, shape[3] holds the radius.
    EXPECT_EQ(answered[0]->shape[3], 4.0f);
    EXPECT_EQ(answered[1]->type, qmQueryRecord::kType_Box);
    EXPECT_EQ(answered[1]->GetUserValue(), 0u);
    const f32 corners[6] = {-1, -2, -3, 1, 2, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(answered[1]->shape[i], corners[i]) << i;
    EXPECT_EQ(answered[2]->type, qmQueryRecord::kType_Ray);
    EXPECT_EQ(answered[2]->GetUserValue(), 9u);
    // For a sweep, shape[6] holds the length, 5 here.
    EXPECT_EQ(answered[2]->shape[6], 5.0f);
    for (const qmQueryRecord* q : answered) {
        EXPECT_EQ(q->GetResultKind(), qmQueryRecord::kResult_None);
        EXPECT_EQ(q->flags, 0u);
        EXPECT_EQ(q->mask, kQuerierMask);
    }
    // FindQuery searches only pending queries, so an answered id is no longer found.
    EXPECT_EQ(querier.FindQuery(0), nullptr);  // answered, no longer pending

    // The next step's first query is 0 again; the old answers stay readable
    // until that step runs.
    EXPECT_EQ(querier.QuerySphere(qmSphere(0, 0, 0, 1), kQuerierMask, 5), 0u);
    EXPECT_EQ(querier.GetResultCount(), 3u);
    querier.ProcessQueries();
    answered = AnsweredOf(querier);
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0]->GetUserValue(), 5u);
    // A step with nothing queued replaces the answers with an empty set.
    querier.ProcessQueries();
    EXPECT_EQ(querier.GetResultCount(), 0u);
}

TEST(qmEntityQuerier, OrientedBoxKeepsCentreHalfExtentsAndRotationRows)
{
    qmEntityQuerier querier;
    qmMatrix44 rotation;
    // A quarter turn about z: row 0 (0, -1, 0), row 1 (1, 0, 0).
    rotation(0, 0) = 0.0f;
    rotation(0, 1) = -1.0f;
    rotation(1, 0) = 1.0f;
    rotation(1, 1) = 0.0f;
    qmOrientedBox box;
    box.Set(qmVec(1, 2, 3), qmVec(4, 5, 6), rotation);
    EXPECT_EQ(querier.QueryShape(box, kQuerierMask), 0u);
    const qmQueryRecord* query = querier.FindQuery(0);
    ASSERT_NE(query, nullptr);
    // The record holds the centre in shape[0..2], the half extents in [3..5] and the three
    // rotation rows in [6..14]. The untouched third row is taken as the default matrix's (0, 0,
    // 1).
    const f32 expected[15] = {1, 2, 3, 4, 5, 6, 0, -1, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(query->shape[i], expected[i]) << i;
}

TEST(qmEntityQuerier, DisabledQuerierQueuesNothingButAnswersWhatItQueued)
{
    qmEntityQuerier querier;
    EXPECT_TRUE(querier.IsEnabled());
    EXPECT_EQ(querier.QuerySphere(qmSphere(0, 0, 0, 1), kQuerierMask, 1), 0u);
    EXPECT_EQ(querier.QuerySphere(qmSphere(0, 0, 0, 1), kQuerierMask, 2), 1u);
    // Once inactive, every Query call returns 0 without queuing. Since 0 is also a valid id, only
    // the pending count shows the difference.
    querier.m_active = 0;  // what killing the owner entity does
    qmOrientedBox shape;
    qmBox box;
    EXPECT_EQ(querier.QuerySphere(qmSphere(0, 0, 0, 1), kQuerierMask, 3), 0u);
    EXPECT_EQ(querier.QueryBox(box, kQuerierMask), 0u);
    EXPECT_EQ(querier.QueryShape(shape, kQuerierMask), 0u);
    EXPECT_EQ(querier.QuerySweep(qmVec(), qmVec(1, 0, 0), 1.0f, kQuerierMask, 0, 0, 4), 0u);
    EXPECT_EQ(querier.GetPendingCount(), 2u);
    // The two queries queued before disabling are still answered.
    querier.ProcessQueries();
    EXPECT_EQ(querier.GetResultCount(), 2u);
    querier.SetEnabled(true);
    // After a processed step, ids start again from 0.
    EXPECT_EQ(querier.QuerySphere(qmSphere(0, 0, 0, 1), kQuerierMask, 5), 0u);
    EXPECT_EQ(querier.GetPendingCount(), 1u);
}

TEST(qmEntityQuerier, ExhaustedQueryPoolReportsAndQueuesNothing)
{
    const u32 before = qmEntityQuerier::GetQueryPoolUsedCount();
    // The pool is shared by all queriers, so records left by another test would change the counts
    // below.
    ASSERT_EQ(before, 0u) << "another test kept query records";
    {
        auto a = std::make_unique<qmEntityQuerier>();
        auto b = std::make_unique<qmEntityQuerier>();
        for (u32 i = 0; i < 300; ++i)
            ASSERT_EQ(a->QuerySphere(qmSphere(0, 0, 0, 1), kQuerierMask, i), i);
        a->ProcessQueries();  // the answered records still hold their slots
        for (u32 i = 0; i < 212; ++i)
            ASSERT_EQ(b->QuerySphere(qmSphere(0, 0, 0, 1), kQuerierMask, i), i);
        // 300 answered records plus 212 pending ones fill the whole pool.
        EXPECT_EQ(qmEntityQuerier::GetQueryPoolUsedCount(), static_cast<u32>(qmEntityQuerier::kQueryPoolSize));

        AssertRecorder recorder;
        // A failed allocation returns 0 and leaves the pending list as it was.
        EXPECT_EQ(b->QuerySphere(qmSphere(0, 0, 0, 1), kQuerierMask, 999), 0u);
        EXPECT_TRUE(recorder.Saw("pQuery"));
        EXPECT_TRUE(recorder.Saw("Failed to allocate query"));
        EXPECT_EQ(b->GetPendingCount(), 212u);
        // The failed call left the id count alone: the next query, once there
        // is room, carries on from 212.
        a->ProcessQueries();
        EXPECT_EQ(b->QuerySphere(qmSphere(0, 0, 0, 1), kQuerierMask, 1000), 212u);
        // Only the failed call reported; the later one after space was freed did not.
        EXPECT_EQ(recorder.Count(), 1u);
    }
    // Both destructors gave every record back.
    EXPECT_EQ(qmEntityQuerier::GetQueryPoolUsedCount(), 0u);
}

TEST(qmEntityQuerier, UnknownQueryTypeIsReportedAndSkipped)
{
    qmEntityQuerier querier;
    querier.QuerySphere(qmSphere(0, 0, 0, 1), kQuerierMask, 1);
    querier.QuerySphere(qmSphere(0, 0, 0, 1), kQuerierMask, 2);
    // Type 3 is none of the known kinds, so processing reports it with a false assertion.
    querier.FindQuery(0)->type = 3;
    AssertRecorder recorder;
    querier.ProcessQueries();
    ASSERT_EQ(recorder.Count(), 1u);
    EXPECT_EQ(recorder.Reports()[0].expression, "false");
    // The unknown record is still moved to the answers with the good one, and neither is flagged.
    EXPECT_EQ(querier.GetResultCount(), 2u);
    EXPECT_FALSE(querier.AnyResultFlagged());
}
