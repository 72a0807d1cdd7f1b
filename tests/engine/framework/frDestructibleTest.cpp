// frDestructible: hits wear its health down until one kills it, it waits
// for its animation before it makes a body, and the factory's constructor.
#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"
#include "framework/frDestructible.h"
#include "framework/frHitRecord.h"
#include "framework/qmEntityDesc.h"
#include "framework/qmEntityFactory.h"
#include "physics/qmPhysicsScene.h"
#include "support/AssertRecorder.h"

namespace {

// Each call makes a new record, so two calls count as two separate hits; the steps below reuse the
// record `first` to show that the same hit delivered again is refused.
frHitRecord DestructibleHit(f32 damage, u32 flags = 0)
{
    frHitRecord hit(0, damage, 1.0f, 0.0f, qmVec(), qmVec(1, 0, 0));
    hit.SetFlags(flags);
    return hit;
}

}  // namespace

TEST(frDestructible, TakesHitsUntilDestroyed)
{
    FoundationFrame frame;
    // Every collaborator is null, so the crate has no scene, yet health and hits still work
    // without them.
    frDestructible crate(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(crate.GetTypeId(), 0);
    crate.InitHealth(25.0f);
    const frHitRecord first = DestructibleHit(10.0f);

    struct Step {
        const char* what;
        frHitRecord hit;
        s32 kind;
        f32 health;
        bool dead;
    };
    // Trace from 25 health: 25 - 10 = 15 with kind 1; the same record again returns kind 0 and
    // leaves 15; 15 - 10 = 5; a non-lethal 10 on 5 stops at 1 instead of 0; 3 on 1 reaches 0, and
    // only then is the crate dead.
    const Step steps[] = {
        {"a hit of 10", first, 1, 15.0f, false},
        {"the same hit again, within its re-hit time", first, 0, 15.0f, false},
        {"another hit of 10", DestructibleHit(10.0f), 1, 5.0f, false},
        {"a non-lethal 10 leaves one", DestructibleHit(10.0f, frHitRecord::kFlag_NonLethal), 1, 1.0f, false},
        {"a hit of 3 takes the last", DestructibleHit(3.0f), 1, 0.0f, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(crate.TryReceiveHit(s.hit, nullptr), s.kind);
        EXPECT_FLOAT_EQ(crate.GetHealth(), s.health);
        EXPECT_EQ(crate.IsDead(), s.dead);
    }
}

TEST(frDestructible, WaitsForItsAnimationBeforeItMakesABody)
{
    FoundationFrame frame;
    qmPhysicsScene scene(nullptr);
    // This crate has a scene but no animation, so repeated updates never finish its set-up: no
    // body and no main component are made, and the position set before stays as it was.
    frDestructible crate(nullptr, nullptr, &scene, nullptr, nullptr, nullptr);
    crate.InitHealth(5.0f);
    crate.SetPosition(qmVec(3.0f, 4.0f, 0.0f));
    // No animation named: the set-up finds no box, frame after frame.
    for (int i = 0; i < 3; ++i)
        crate.Update(0.25f);
    EXPECT_FALSE(crate.IsSetUp());
    EXPECT_FALSE(crate.GetBody().HasBody());
    EXPECT_EQ(crate.GetMainComponent(), nullptr);
    qmVec p;
    crate.GetPosition(p);
    EXPECT_FLOAT_EQ(p.x, 3.0f);
    EXPECT_FLOAT_EQ(p.y, 4.0f);
    // Its animation is what its attacks and the set-up read.
    EXPECT_EQ(qmEntity::GetComponent<qmAnimInstance>(&crate), &crate.GetAnimation());
}

TEST(frDestructible, TheFactoryConstructorIsReported)
{
    ASSERT_NE(qmFactory::GetCreator(ENTITYTYPE_FRDESTRUCTIBLE), nullptr);
    AssertRecorder recorder;
    // Creating through the factory goes through the constructor that reports it should not be
    // used, but it still returns an entity of type 0, which the test must free with QM_DELETE.
    qmEntity* made = qmFactory::Create(ENTITYTYPE_FRDESTRUCTIBLE, nullptr, nullptr, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(recorder.Saw("frDestructible( void*, qmEntity*, qmEnvironment* const ) should not be used"));
    EXPECT_EQ(made->GetTypeId(), 0);
    QM_DELETE(made);
}
