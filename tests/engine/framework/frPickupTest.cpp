/*
 * Tests a pickup's lifetime countdown, its shrink after being collected, its collection delay and
 * choice of collector, which hits it ignores, and the report from its three-argument constructor.
 * AnswerOverlap stands in for the physics step: it registers a box query on the pickup's querier
 * with the collector mask, fills in contact hits and processes them, so the next Update sees those
 * hits. Each test allocates its pickup with QM_NEW and frees it with QM_DELETE.
 */
#include <gtest/gtest.h>

#include <vector>

#include "FrameworkTestSupport.h"
#include "framework/frPickup.h"
#include "math/qmBox.h"
#include "support/AssertRecorder.h"

namespace {

// A collector: an entity whose main component is a body.
struct PickupCollector {
    PickupCollector() : entity(nullptr, nullptr, -1), body(QM_NEW(s_miscHeap) FakeBody())
    {
        EXPECT_TRUE(entity.Dock(body, true));
    }
    qmEntity entity;
    FakeBody* body;
};

// Stands in for the physics step: the pickup's querier answers one overlap
// query whose hits are the given bodies, in order.
void AnswerOverlap(frPickup& pickup, const std::vector<qmPhysicsComponent*>& bodies)
{
    qmEntityQuerier& querier = pickup.GetQuerier();
    qmBox box;
    box.FromMinMax(qmVec(-1.0f, -1.0f, -1.0f), qmVec(1.0f, 1.0f, 1.0f));
    // The returned id is the handle used to look the query record back up.
    const u32 id = querier.QueryBox(box, pickup.GetCollectorMask());
    qmQueryRecord* query = querier.FindQuery(static_cast<s32>(id));
    ASSERT_NE(query, nullptr);
    // Marks the record as contact results before any hits are added.
    query->resultKind = qmQueryRecord::kResult_Contact;
    for (qmPhysicsComponent* body : bodies) {
        qmHitResult hit;
        hit.component = body;
        query->results.Add(hit);
    }
    // Processing delivers the hits to the pickup; Update must follow this call to react to them.
    querier.ProcessQueries();
}

frPickup* NewPickup() { return QM_NEW(s_miscHeap) frPickup(nullptr, nullptr, nullptr, nullptr, nullptr); }

}  // namespace

TEST(frPickupTest, LifeTimeExpiresOnTheUnscaledSeconds)
{
    FoundationFrame frame;
    struct Case {
        f32 lifeTime, timeScale;
        int updatesBeforeExpiry;  // updates of 1 s that leave it waiting; -1: never expires
    };
    // A lifetime of −1 never expires. For 3 s, two 1 s updates leave it waiting and the third
    // expires it; a lifetime of 2.5 s also expires on the third update, once 3 s is at least 2.5.
    // A time scale of 0.5 does not slow the countdown.
    const Case cases[] = {
        {-1.0f, 1.0f, -1},
        {3.0f, 1.0f, 2},
        // The countdown runs before the pickup's own time scale.
        {3.0f, 0.5f, 2},
        {2.5f, 1.0f, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lifeTime);
        frPickup* pickup = NewPickup();
        EXPECT_EQ(pickup->GetState(), frPickup::kState_Created);
        pickup->SetLifeTime(c.lifeTime);
        pickup->SetTimeScale(c.timeScale);
        for (int i = 0; i < 10; ++i) {
            pickup->Update(1.0f);
            // Breaks right after the update that expires the pickup, so the waiting check below
            // runs only on the earlier updates.
            const bool expired = c.updatesBeforeExpiry >= 0 && i >= c.updatesBeforeExpiry;
            if (expired)
                break;
            EXPECT_EQ(pickup->GetState(), frPickup::kState_Created) << "update " << i;
        }
        if (c.updatesBeforeExpiry >= 0) {
            // At expiry the pickup is either still in the expiring state or already dead.
            EXPECT_TRUE(pickup->GetState() == frPickup::kState_Expiring || pickup->IsDead());
        }
        QM_DELETE(pickup);
    }
}

TEST(frPickupTest, CollectedPickupShrinksToNothingInHalfASecond)
{
    FoundationFrame frame;
    PickupCollector collector;
    struct Case {
        f32 timeScale;
        std::vector<f32> scales;  // scale.x after each update of 0.125 s once collected
    };
    // Shrinking takes 0.5 s of scaled time. At scale 1, each 0.125 s update removes 0.25, which
    // takes four updates; at scale 0.5, each removes 0.125, which takes eight. Only x and y
    // shrink, while z keeps its value of 3.
    const Case cases[] = {
        {1.0f, {0.75f, 0.5f, 0.25f, 0.0f}},
        {0.5f, {0.875f, 0.75f, 0.625f, 0.5f, 0.375f, 0.25f, 0.125f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeScale);
        frPickup* pickup = NewPickup();
        pickup->SetTimeScale(c.timeScale);
        pickup->SetScale(qmVec(1.0f, 1.0f, 3.0f));
        EXPECT_EQ(pickup->Collect(&collector.entity), frPickup::kState_Collected);
        for (size_t i = 0; i < c.scales.size(); ++i) {
            EXPECT_FALSE(pickup->IsDead()) << "update " << i;
            pickup->Update(0.125f);
            EXPECT_EQ(pickup->GetState(), frPickup::kState_Collected);
            qmVec scale;
            pickup->GetScale(scale);
            EXPECT_FLOAT_EQ(scale.x, c.scales[i]) << "update " << i;
            EXPECT_FLOAT_EQ(scale.y, c.scales[i]) << "update " << i;
            EXPECT_FLOAT_EQ(scale.z, 3.0f);
        }
        // Only after the last expected update, when scale reaches 0, is the pickup dead.
        EXPECT_TRUE(pickup->IsDead());
        QM_DELETE(pickup);
    }
}

TEST(frPickupTest, FirstCollectorOfAFrameCollectsAfterTheDelay)
{
    FoundationFrame frame;
    PickupCollector first, second;
    struct Case {
        f32 collectDelay;
        int updatesIgnored;  // answered updates (0.125 s) that still ignore the collectors
    };
    // The first update of the first state never looks; a delay of 0.375 s
    // runs out on the third update.
    const Case cases[] = {{-1.0f, 0}, {0.375f, 1}, {0.5f, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.collectDelay);
        frPickup* pickup = NewPickup();
        pickup->SetCollectDelay(c.collectDelay);
        // With delay −1 the pickup collects on its second update; the first hit in the list wins.
        AnswerOverlap(*pickup, {first.body, second.body});
        pickup->Update(0.125f);
        EXPECT_FALSE(pickup->IsCollected()) << "the first update looks at nothing";
        for (int i = 0; i < c.updatesIgnored; ++i) {
            AnswerOverlap(*pickup, {first.body, second.body});
            pickup->Update(0.125f);
            EXPECT_FALSE(pickup->IsCollected()) << "update " << i;
        }
        AnswerOverlap(*pickup, {first.body, second.body});
        pickup->Update(0.125f);
        EXPECT_TRUE(pickup->IsCollected());
        EXPECT_EQ(pickup->GetCollector(), &first.entity);
        EXPECT_EQ(pickup->GetState(), frPickup::kState_Collected);
        // Later overlaps change nothing.
        AnswerOverlap(*pickup, {second.body});
        pickup->Update(0.125f);
        EXPECT_EQ(pickup->GetCollector(), &first.entity);
        QM_DELETE(pickup);
    }
}

TEST(frPickupTest, OwnBodyAndBodilessHitsAreNotCollectors)
{
    FoundationFrame frame;
    frPickup* pickup = NewPickup();
    FakeBody* own = QM_NEW(s_miscHeap) FakeBody();
    ASSERT_TRUE(pickup->Dock(own, true));
    // This first update is spent, so the next one actually reads the answered hits.
    pickup->Update(0.125f);
    // Neither a hit with no component nor the pickup's own body may count as a collector.
    AnswerOverlap(*pickup, {nullptr, own});
    pickup->Update(0.125f);
    EXPECT_FALSE(pickup->IsCollected());
    QM_DELETE(pickup);
}

TEST(frPickupTest, FactorySignatureIsReported)
{
    FoundationFrame frame;
    AssertRecorder rec;
    // The three-argument constructor only reports its misuse; it still builds an object that has
    // to be deleted.
    frPickup* pickup = QM_NEW(s_miscHeap) frPickup(nullptr, nullptr, nullptr);
    EXPECT_TRUE(rec.Saw("frPickup( void*, qmEntity*, qmEnvironment* const ) should not be used"));
    QM_DELETE(pickup);
}
