// qmPhysicsActorCharacterComponent: the contact rule (ground, ceiling and
// wall bits; the velocity lost only when running into the surface; the
// masks), and the velocity it hands its rigid body each update.
#include <gtest/gtest.h>

#include "physics/qmPhysicsActorCharacterComponent.h"
#include "support/PhysicsTestBodies.h"

TEST(qmPhysicsActorCharacterComponent, ContactsSetItsBitsAndStopItOnlyWhenMovingIntoThem)
{
    struct Row {
        const char* what;
        // Flags read as 4 for a wall, 2 for ground and 1 for a ceiling. Velocity is removed only
        // along the axis that moves into the surface.
        qmVec normal;  // towards the actor
        qmVec velocity;
        bool stopOnContact;
        u64 otherCollideAs;
        u32 flags;
        qmVec velocityAfter;
    };
    // Traced: a right wall with v = (4, 1, 0) loses x and keeps y. The 0.6, 0.8 slope zeroes only
    // the downward y, giving (3, 0, 0) rather than a projection onto the surface. The diagonal's
    // 0.45 lies below both the wall and ground limits.
    const Row rows[] = {
        {"a wall on the right, moving into it", qmVec(-1, 0, 0), qmVec(4, 1, 0), true, 1, 4, qmVec(0, 1, 0)},
        {"a wall on the right, moving away", qmVec(-1, 0, 0), qmVec(-4, 1, 0), true, 1, 4, qmVec(-4, 1, 0)},
        {"a wall on the left, moving into it", qmVec(1, 0, 0), qmVec(-4, 0, 0), true, 1, 4, qmVec(0, 0, 0)},
        {"a wall on the left, moving away", qmVec(1, 0, 0), qmVec(4, 0, 0), true, 1, 4, qmVec(4, 0, 0)},
        {"a wall without stop on contact", qmVec(-1, 0, 0), qmVec(4, 0, 0), false, 1, 4, qmVec(4, 0, 0)},
        {"landing", qmVec(0, 1, 0), qmVec(2, -5, 0), true, 1, 2, qmVec(2, 0, 0)},
        {"on the ground, rising", qmVec(0, 1, 0), qmVec(0, 5, 0), true, 1, 2, qmVec(0, 5, 0)},
        {"a ceiling while rising", qmVec(0, -1, 0), qmVec(0, 5, 0), true, 1, 1, qmVec(0, 0, 0)},
        {"a slope of 0.6, 0.8 counts as ground", qmVec(-0.6f, 0.8f, 0), qmVec(3, -2, 0), true, 1, 2, qmVec(3, 0, 0)},
        {"a diagonal below both limits sets nothing", qmVec(0.45f, 0.45f, 0.77f), qmVec(-3, -2, 0), true, 1, 0,
         qmVec(-3, -2, 0)},
        {"a body its mask does not meet is ignored", qmVec(-1, 0, 0), qmVec(4, 0, 0), true, 2, 0, qmVec(4, 0, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        qmPhysicsScene scene(nullptr);
        PhysicsBodyPtr own(scene.CreateBoxBody(nullptr, 0.5f, 1.0f, 0.5f, true));
        PhysicsBodyPtr other(scene.CreateBoxBody(nullptr, 0.5f, 0.5f, 0.5f, false));
        // The actor collides as bit 2 and with bit 0. An other body colliding as 2 fails that
        // test, so its contact is ignored.
        own->SetCollisionMask(qmCollisionMask(4, 1));
        other->SetCollisionMask(qmCollisionMask(row.otherCollideAs, ~0ull));
        qmPhysicsActorCharacterComponent actor(nullptr, own.get());
        actor.SetStopOnContact(row.stopOnContact);
        actor.SetVelocity(row.velocity);
        qmPhysicsContact contact;
        contact.normal = row.normal;
        contact.thisComponent = own.get();
        contact.otherComponent = other.get();
        // The contact is fed in directly, without stepping the scene.
        actor.OnCharacterContact(nullptr, contact);
        EXPECT_EQ(actor.GetContactFlags(), row.flags);
        EXPECT_EQ(actor.GetVelocity(), row.velocityAfter);
    }
}

TEST(qmPhysicsActorCharacterComponent, UpdateDrivesTheBodyAndClearsTheFlags)
{
    qmPhysicsScene scene(nullptr);
    PhysicsBodyPtr own(scene.CreateBoxBody(nullptr, 0.5f, 1.0f, 0.5f, true));
    own->SetCollisionMask(qmCollisionMask(4, 1));
    PhysicsBodyPtr floor(scene.CreateBoxBody(nullptr, 5.0f, 0.5f, 5.0f, false));
    floor->SetCollisionMask(qmCollisionMask(1, ~0ull));
    qmPhysicsActorCharacterComponent actor(nullptr, own.get());
    actor.SetAcceleration(qmVec(0, -30, 0));
    actor.SetVelocity(qmVec(2, 0, 0));
    qmPhysicsContact contact;
    contact.normal = qmVec(0, 1, 0);
    contact.otherComponent = floor.get();
    // The ground bit set here does not zero the y velocity inside Update, as the next checks show.
    actor.OnCharacterContact(nullptr, contact);
    EXPECT_TRUE(actor.IsOnGround());
    actor.Update(0.1f);
    EXPECT_EQ(actor.GetContactFlags(), 0u);
    // v += a t.
    EXPECT_EQ(actor.GetVelocity(), qmVec(2, -3, 0));
    // Update passes that same velocity on to the rigid body.
    const qmVec v = own->GetLinearVelocity();
    EXPECT_NEAR(v.x, 2.0f, 1e-6f);
    EXPECT_NEAR(v.y, -3.0f, 1e-6f);
}
