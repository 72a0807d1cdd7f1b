/*
 * Checks qmEntity. An update runs each entity's components and then its children, depth first, and
 * entities killed or removed during that walk are shut down and deleted only by ReapDeadChildren.
 * Other groups cover the parent and child links and lookups, the 32-byte name field and
 * description reading, and docking a main component that then holds the position and the collide
 * masks. They also cover collision forwarding and the world-transform helpers, which are compared
 * with frames pushed on qmFoundationStack. The fixture keeps a FoundationFrame and a CallLog that
 * the log entities and components append to; tests clear the log before each expectation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "FrameworkTestSupport.h"
#include "base/qmHash.h"
#include "physics/qmPhysicsActorCharacterComponent.h"
#include "support/AssertRecorder.h"

namespace {

// The qmEntity part of a description: position, scale, orientation, name.
struct Desc {
    // 72 bytes, the qmEntity description size in the engine type table: ten floats in bytes 0 to
    // 39, then the name block from byte 40.
    u8 bytes[72] = {};
    Desc(const qmVec& p, const qmVec& s, const qmQuaternion& q, const char* name, size_t nameBytes)
    {
        // The orientation is stored w first, then x, y and z.
        const float f[10] = {p.x, p.y, p.z, s.x, s.y, s.z, q.w, q.x, q.y, q.z};
        memcpy(bytes, f, sizeof(f));
        // nameBytes lets a test copy a terminator (32 bytes of a 31-character string) or leave the
        // block unterminated.
        memcpy(bytes + 40, name, nameBytes);
    }
};

class qmEntityTest : public testing::Test {
protected:
    FoundationFrame m_frame;
    CallLog m_log;
};

}  // namespace

// ---------------------------------------------------------------- update and reaping

TEST_F(qmEntityTest, UpdatesComponentsThenChildrenDepthFirst)
{
    LogEntity root(&m_log, "root");
    LogEntity* a = NewEntity(&m_log, "a", &root);
    LogEntity* a1 = NewEntity(&m_log, "a1", a);
    LogEntity* b = NewEntity(&m_log, "b", &root);
    a->AddComponent(NewLog(&m_log, "a.c0"), true);
    a->AddComponent(NewLog(&m_log, "a.c1"), true);
    a1->AddComponent(NewLog(&m_log, "a1.c0"), true);
    FakeBody* body = QM_NEW(s_miscHeap) FakeBody();
    b->Dock(body, true);  // a main component alone still runs the component pass
    m_log.clear();

    // Each entity with components logs "components <name>" before its components run, and a's
    // whole subtree finishes before b starts.
    root.Update(1.0f / 60.0f);
    // The root has no component: its component pass is skipped.
    EXPECT_EQ(m_log, (CallLog{"components a", "a.c0", "a.c1", "components a1", "a1.c0", "components b"}));
    EXPECT_EQ(body->m_updates, 1);
    // The depth is back to 1, so the update popped every frame it pushed.
    EXPECT_EQ(qmFoundationStack::GetDepth(), 1);
    m_log.clear();
}

TEST_F(qmEntityTest, EntitiesKilledDuringTheUpdateAreDeletedOnlyByTheReaping)
{
    LogEntity root(&m_log, "root");
    LogEntity* a = NewEntity(&m_log, "a", &root);
    NewEntity(&m_log, "b", &root);
    LogEntity* c = NewEntity(&m_log, "c", &root);
    NewEntity(&m_log, "c1", c);
    LogComponent* killer = NewLog(nullptr, "killer");
    // m_user carries the root into the lambda, which captures nothing.
    killer->m_user = &root;
    // Kills itself, kills its next sibling and asks the root to destroy the
    // last one, all while the root walks its children.
    killer->m_onUpdate = [](LogComponent* self) {
        qmEntity* rootEntity = static_cast<qmEntity*>(self->m_user);
        qmEntity* owner = static_cast<qmEntity*>(self->GetOwner());
        owner->Kill();
        owner->GetNextSibling()->Kill();
        // The owner's next sibling is b and the one after it is c, so this asks for c to be
        // deleted while the root is still walking its children.
        rootEntity->RemoveChild(owner->GetNextSibling()->GetNextSibling(), true);
    };
    a->AddComponent(killer, true);
    m_log.clear();

    // Nothing may be deleted during the update, even though a and b are dead and c was removed;
    // the root still counts three children afterwards.
    root.Update(0.02f);
    for (const std::string& entry : m_log)
        EXPECT_EQ(entry.find("delete"), std::string::npos) << entry;
    EXPECT_TRUE(a->IsDead());
    EXPECT_EQ(root.GetChildCount(), 3u);
    m_log.clear();

    // Reaping goes through a, b and c in order, and c1 is deleted right after c, its dead parent.
    root.ReapDeadChildren();
    // A dead entity's living children go with it.
    EXPECT_EQ(m_log, (CallLog{"shutdown a", "delete a", "shutdown b", "delete b", "shutdown c", "delete c",
                              "shutdown c1", "delete c1"}));
    EXPECT_EQ(root.GetChildCount(), 0u);
    m_log.clear();
}

TEST_F(qmEntityTest, ReapingDeletesDeadDescendantsFirst)
{
    LogEntity root(&m_log, "root");
    LogEntity* parent = NewEntity(&m_log, "parent", &root);
    LogEntity* child = NewEntity(&m_log, "child", parent);
    NewEntity(&m_log, "alive", parent);
    parent->Kill();
    child->Kill();
    m_log.clear();
    // The dead child goes first, then its dead parent, then the parent's living child "alive".
    root.ReapDeadChildren();
    EXPECT_EQ(m_log, (CallLog{"shutdown child", "delete child", "shutdown parent", "delete parent", "shutdown alive",
                              "delete alive"}));
    m_log.clear();
}

TEST_F(qmEntityTest, TreeLinksAreCheckedAndRemovalOutsideAnUpdateIsImmediate)
{
    AssertRecorder rec;
    LogEntity root(&m_log, "root");
    LogEntity* a = NewEntity(&m_log, "a", &root);
    LogEntity* a1 = NewEntity(&m_log, "a1", a);
    LogEntity other(&m_log, "other");

    // No cycles, no entity in two lists.
    root.AddChild(&root);
    // a1 adopting the root would close a cycle, and other adopting a1 would put a1 in a second
    // child list. With the root adopting itself, that makes three reports, and a1 stays under a.
    a1->AddChild(&root);
    other.AddChild(a1);
    EXPECT_EQ(rec.Count(), 3u);
    EXPECT_EQ(a1->GetParent(), a);
    EXPECT_EQ(other.GetChildCount(), 0u);

    // Removing a stranger is reported and changes nothing.
    rec.Clear();
    // other is not a1's parent, so nothing is unlinked or deleted.
    other.RemoveChild(a1, true);
    EXPECT_TRUE(rec.Saw("child->m_siblingNode.m_pList == &m_children"));
    EXPECT_EQ(a->GetChildCount(), 1u);

    // false detaches a1 without shutting it down or deleting it, so other can adopt it next.
    a->RemoveChild(a1, false);
    EXPECT_EQ(a1->GetParent(), nullptr);
    other.AddChild(a1);
    EXPECT_EQ(a1->GetParent(), &other);
    m_log.clear();
    // Outside an update, removal with true shuts down and deletes at once. Only a is logged
    // because a1 now belongs to other.
    root.RemoveChild(a, true);
    EXPECT_EQ(m_log, (CallLog{"shutdown a", "delete a"}));
    m_log.clear();
}

TEST_F(qmEntityTest, LookupsWalkTheTree)
{
    // The third constructor argument is the id that FindChildById searches for; a1 and b1 share id
    // 7.
    qmEntity root(nullptr, nullptr, 0);
    qmEntity* a = QM_NEW(s_miscHeap) qmEntity(&root, nullptr, 1);
    qmEntity* a1 = QM_NEW(s_miscHeap) qmEntity(a, nullptr, 7);
    qmEntity* b = QM_NEW(s_miscHeap) qmEntity(&root, nullptr, 2);
    qmEntity* b1 = QM_NEW(s_miscHeap) qmEntity(b, nullptr, 7);
    root.AddChild(a);
    a->AddChild(a1);
    root.AddChild(b);
    b->AddChild(b1);
    a1->SetTypeId(11);
    b->SetTypeId(11);
    b1->WriteName("lamp");

    // Without recursion only direct children count, so id 7 is not found. With recursion the
    // search reaches a1 in a's subtree before b1.
    EXPECT_EQ(root.FindChildById(2, false), b);
    EXPECT_EQ(root.FindChildById(7, false), nullptr);
    EXPECT_EQ(root.FindChildById(7, true), a1);
    const qmComponentContainer& container = root;
    EXPECT_EQ(container.FindChildById(7, true), a1);
    // FindByTypeId checks the entity itself too: from the root it returns a1 before b, and from b
    // it returns b.
    EXPECT_EQ(root.FindByTypeId(11), a1);
    EXPECT_EQ(b->FindByTypeId(11), b);
    EXPECT_EQ(root.FindByNameHash(qmHash("lamp", 4, QM_NAME_HASH_SEED)), b1);
    // HasName compares case-sensitively and rejects null.
    EXPECT_TRUE(b1->HasName("lamp"));
    EXPECT_FALSE(b1->HasName("Lamp"));
    EXPECT_FALSE(b1->HasName(nullptr));
}

// ---------------------------------------------------------------- names and descriptions

TEST_F(qmEntityTest, NamesAreLimitedToThirtyOneCharactersBeforeAnyCopy)
{
    const std::string name31(31, 'n');
    const Desc desc(qmVec(1, 2, 3), qmVec(-1, 1, 1), qmQuaternion(0, 0, 1, 0), name31.c_str(), 32);
    qmEntity fromDesc(desc.bytes, nullptr, nullptr);
    EXPECT_STREQ(fromDesc.GetName(), name31.c_str());
    EXPECT_EQ(fromDesc.GetNameHash(), qmHash(name31.c_str(), 31, QM_NAME_HASH_SEED));
    qmVec v;
    fromDesc.GetLocalPosition(v);
    EXPECT_EQ(v, qmVec(1, 2, 3));
    fromDesc.GetScale(v);
    EXPECT_EQ(v, qmVec(-1, 1, 1));
    qmQuaternion q;
    fromDesc.GetLocalOrientation(q);
    EXPECT_EQ(q, qmQuaternion(0, 0, 1, 0));

    qmEntity written(nullptr, nullptr);
    {
        AssertRecorder rec;
        // A 31-character name is within the limit and raises no report.
        written.WriteName(name31.c_str());
        EXPECT_EQ(rec.Count(), 0u);
    }
    EXPECT_EQ(written.GetNameHash(), fromDesc.GetNameHash());

    // Too long, and not even terminated within the field: reported, cut to
    // 31 characters, nothing read beyond the field.
    std::vector<char> unterminated(40, 'x');
    {
        AssertRecorder rec;
        // 40 'x' bytes with no terminator: both assertions fire, the name is cut to 31 characters,
        // and the hash covers those 31.
        written.WriteName(unterminated.data());
        EXPECT_TRUE(rec.Saw("strlen(name) < 32"));
        EXPECT_TRUE(rec.Saw("qmEntity::WriteName received a string that's over 32 characters"));
    }
    EXPECT_EQ(std::string(written.GetName()), std::string(31, 'x'));
    EXPECT_EQ(written.GetNameHash(), qmHash(written.GetName(), 31, QM_NAME_HASH_SEED));

    const Desc longDesc(qmVec(), qmVec(1, 1, 1), qmQuaternion(), unterminated.data(), 32);
    AssertRecorder rec;
    // A name block filled with 32 'x' bytes gives exactly one report and a 31-character name.
    qmEntity fromLong(longDesc.bytes, nullptr, nullptr);
    EXPECT_EQ(rec.Count(), 1u);
    EXPECT_EQ(strlen(fromLong.GetName()), 31u);

    // The cast makes the null pick the constructor that takes a description pointer.
    qmEntity noDesc(static_cast<const void*>(nullptr), nullptr, nullptr);
    EXPECT_EQ(rec.Count(), 1u);  // no description is fine for the constructor
    // No description leaves the name hash at 0 without a report, but calling the populator with
    // null reports.
    EXPECT_EQ(noDesc.GetNameHash(), 0u);
    noDesc.PopulateDescMembers(nullptr);
    EXPECT_TRUE(rec.Saw("qmEntity::PopulateDescMembers() Null description used"));
}

TEST_F(qmEntityTest, ReplicaConstructorAdoptsTheReplicaUnderConstruction)
{
    qmNetObject* replica = QM_NEW(s_miscHeap) qmNetObject();
    // The tag constructor adopts the replica set here as a component the entity owns. Clearing it
    // before the next constructor means that entity adopts nothing.
    qmNetObject::SetReplicaUnderConstruction(replica);
    qmEntity entity(qmNetReplicaTag(), nullptr, nullptr);
    qmNetObject::SetReplicaUnderConstruction(nullptr);
    EXPECT_EQ(qmEntity::GetComponent<qmNetObject>(&entity), replica);
    EXPECT_EQ(replica->GetOwner(), &entity);

    qmEntity without(qmNetReplicaTag(), nullptr, nullptr);
    EXPECT_EQ(without.GetNumComponents(), 0u);
}

// ---------------------------------------------------------------- main component

TEST_F(qmEntityTest, DockingMovesThePositionToTheBodyAndUndockingBack)
{
    qmEntity entity(nullptr, nullptr);
    entity.SetPosition(qmVec(1, 2, 3));
    FakeBody body(qmVec(9, 9, 9));
    // Docking hands the entity's position (1, 2, 3) to the body, and the entity's own position
    // becomes an offset of zero.
    ASSERT_TRUE(entity.Dock(&body, false));
    EXPECT_EQ(body.m_world, qmVec(1, 2, 3));
    EXPECT_EQ(entity.GetMainComponent(), &body);
    EXPECT_EQ(entity.GetNumComponents(), 1u);

    qmVec v;
    entity.GetLocalPosition(v);
    EXPECT_EQ(v, qmVec(0, 0, 0));  // an offset from the body now
    entity.SetLocalPosition(qmVec(0, 0, 0.5f));
    // SetPosition moves the body only. GetWorldPosition with true adds the offset: (4, 5, 6) + (0,
    // 0, 0.5) = (4, 5, 6.5).
    entity.SetPosition(qmVec(4, 5, 6));
    EXPECT_EQ(body.m_world, qmVec(4, 5, 6));
    entity.GetPosition(v);
    EXPECT_EQ(v, qmVec(4, 5, 6));  // the body alone
    entity.GetLocalPosition(v);
    EXPECT_EQ(v, qmVec(0, 0, 0.5f));
    entity.GetWorldPosition(v, true);
    EXPECT_EQ(v, qmVec(4, 5, 6.5f));

    // The plane position is split: x and y go to the body with z 0, and z = 2 becomes the offset.
    entity.SetPlanePosition(qmVec(7, 8, 2));
    EXPECT_EQ(body.m_world, qmVec(7, 8, 0));
    entity.GetLocalPosition(v);
    EXPECT_EQ(v, qmVec(0, 0, 2));

    entity.Translate(qmVec(10, 0, 0));  // the body moves by it over its next update
    EXPECT_EQ(body.m_pending, qmVec(10, 0, 0));
    // The expected (12, 8, 0) comes from 7 + 10 × 0.5, so the pending translation is applied
    // scaled by the update's time step.
    body.Update(0.5f);
    EXPECT_EQ(body.m_world, qmVec(12, 8, 0));

    // A second body is an ordinary component.
    FakeBody second;
    // A main component is already docked, so the second body is added as cell 0 instead and
    // undocks like any other component.
    ASSERT_TRUE(entity.Dock(&second, false));
    EXPECT_EQ(entity.GetMainComponent(), &body);
    EXPECT_EQ(entity.GetCells().GetCell(0), &second);
    EXPECT_TRUE(entity.Undock(&second));
    EXPECT_EQ(second.GetOwner(), nullptr);

    // Undocking the main body gives the position back to the entity: the body's (12, 8, 0) plus
    // the offset (0, 0, 2).
    ASSERT_TRUE(entity.Undock(&body));
    EXPECT_EQ(entity.GetMainComponent(), nullptr);
    EXPECT_EQ(body.GetOwner(), nullptr);
    EXPECT_EQ(entity.GetNumComponents(), 0u);
    entity.GetPosition(v);
    EXPECT_EQ(v, qmVec(12, 8, 2));  // body position plus the offset

    AssertRecorder rec;
    FakeBody unready(qmVec(), false);
    // An uninitialized component is reported but still docked, so the test undocks it afterwards.
    EXPECT_TRUE(entity.Dock(&unready, false));  // reported, then docked
    EXPECT_TRUE(rec.Saw("component->IsInitialized()"));
    EXPECT_TRUE(rec.Saw("must have alread been initialized"));
    entity.Undock(&unready);
}

TEST_F(qmEntityTest, CollideMasksLiveInTheMainComponent)
{
    const u64 kHigh = 1ull << 40;
    struct Case {
        const char* what;
        void (*apply)(qmEntity&);
        u64 as;
        u64 with;
    } cases[] = {
        {"set both", [](qmEntity& e) { e.SetCollideAsAndWith(1ull << 40, 6); }, kHigh, 6},
        {"set as", [](qmEntity& e) { e.SetCollideAs(8); }, 8, 0xF0},
        {"set with", [](qmEntity& e) { e.SetCollideWith(kHigh); }, 0x0F, kHigh},
        {"add as", [](qmEntity& e) { e.AddCollideAs(kHigh); }, 0x0F | kHigh, 0xF0},
        {"add with", [](qmEntity& e) { e.AddCollideWith(1); }, 0x0F, 0xF1},
        {"remove as", [](qmEntity& e) { e.RemoveCollideAs(3); }, 0x0C, 0xF0},
        {"remove with", [](qmEntity& e) { e.RemoveCollideWith(0x30); }, 0x0F, 0xC0},
    };
    // Each case starts from a body with as 0x0F and with 0xF0 and writes the body's mask exactly
    // once. Removing 3 from 0x0F gives 0x0C, removing 0x30 from 0xF0 gives 0xC0, and kHigh checks
    // that bit 40 survives in the 64-bit mask.
    for (const Case& c : cases) {
        qmEntity entity(nullptr, nullptr);
        FakeBody body;
        body.m_mask = qmCollisionMask(0x0F, 0xF0);
        entity.Dock(&body, false);
        c.apply(entity);
        EXPECT_EQ(entity.GetCollideAs(), c.as) << c.what;
        EXPECT_EQ(entity.GetCollideWith(), c.with) << c.what;
        EXPECT_EQ(body.m_maskWrites, 1) << c.what;
        entity.Undock(&body);

        // Without a main component: the setters report, nothing changes.
        AssertRecorder rec;
        c.apply(entity);
        EXPECT_EQ(entity.GetCollideAs(), 0u);
        EXPECT_EQ(entity.GetCollideWith(), 0u);
        // Setter cases are told apart from add and remove cases by the "set" prefix of their
        // description.
        const bool setter = std::string(c.what).rfind("set", 0) == 0;
        EXPECT_EQ(rec.Count(), setter ? 1u : 0u) << c.what;
        if (setter) {
            EXPECT_TRUE(rec.Saw("Must have a main component to set an entity's collide mask"));
        }
    }
    // The four-argument form builds each 64-bit mask from two 32-bit halves, low word first: as =
    // 1 | 2 << 32 = 0x200000001 and with = 3 | 4 << 32 = 0x400000003.
    EXPECT_EQ(qmCollisionMask(1, 2, 3, 4), qmCollisionMask(0x200000001ull, 0x400000003ull));
}

TEST_F(qmEntityTest, CollisionsReachThePhysicsActorCharacter)
{
    struct Actor : qmPhysicsActorCharacterComponent {
        void OnCharacterContact(qmEntity* other, const qmPhysicsContact& contact) override
        {
            m_other = other;
            m_normal = contact.normal;
        }
        qmEntity* m_other = nullptr;
        qmVec m_normal;
    };
    qmEntity entity(nullptr, nullptr);
    qmEntity other(nullptr, nullptr);
    qmPhysicsContact contact;
    contact.normal = qmVec(0, 1, 0);
    entity.OnCollision(&other, contact);  // nobody to tell

    Actor actor;
    entity.AddComponent(&actor, false);
    // With a physics actor character component on the entity, the collision reaches its
    // OnCharacterContact with the same other entity and contact normal.
    entity.OnCollision(&other, contact);
    EXPECT_EQ(actor.m_other, &other);
    EXPECT_EQ(actor.m_normal, qmVec(0, 1, 0));
    // Removed while both are alive, since actor was declared after entity and is destroyed first.
    entity.RemoveComponent(&actor);
}

// ---------------------------------------------------------------- transforms

namespace {

// Parent at (10, 0, 0), a quarter turn about z, scale 2; child attached.
struct AttachedPair {
    qmEntity parent{nullptr, nullptr};
    qmEntity* child;
    qmQuaternion turn = qmQuaternion::FromAxisAngle(kPi / 2, qmVec(0, 0, 1));
    explicit AttachedPair(u32 childFlags)
    {
        parent.SetPosition(qmVec(10, 0, 0));
        parent.SetOrientation(turn);
        parent.SetScale(qmVec(2, 2, 2));
        child = QM_NEW(s_miscHeap) qmEntity(&parent, nullptr);
        parent.AddChild(child);
        child->SetTransformFlags(childFlags);
        child->SetPosition(qmVec(1, 0, 0));
    }
};

}  // namespace

TEST_F(qmEntityTest, WorldHelpersMatchTheFoundationStack)
{
    struct Case {
        u32 flags;
        qmVec worldOfLocal;  // (1, 0, 0) in the child's frame
    } cases[] = {
        {0x87, qmVec(10, 2, 0)},  // rotated, scaled and moved
        {0x81, qmVec(11, 0, 0)},  // moved only
        {0x8F, qmVec(10, 1, 0)},  // position not scaled
        {0x97, qmVec(12, 0, 0)},  // position not rotated
        {0x07, qmVec(1, 0, 0)},   // not attached: the point itself
    };
    // Worked for 0x87: the quarter turn takes (1, 0, 0) to (0, 1, 0), scale 2 makes (0, 2, 0), and
    // the move adds (10, 0, 0). Dropping the rotation gives (12, 0, 0), dropping the scale gives
    // (10, 1, 0), and keeping only the move gives (11, 0, 0).
    for (const Case& c : cases) {
        AttachedPair pair(c.flags);
        // Recorded so the end of each case can check that the helpers left the stack as they found
        // it.
        const s32 depth = qmFoundationStack::GetDepth();
        qmVec world, back;
        pair.child->LocalToWorldPoint(world, qmVec(1, 0, 0));
        ExpectVecNear(world, c.worldOfLocal, kFrameTolerance);
        pair.child->WorldToLocalPoint(back, world);
        ExpectVecNear(back, qmVec(1, 0, 0), kFrameTolerance);

        // The same frame as the stack composes it.
        qmVec p, s;
        qmQuaternion q;
        pair.child->GetWorldTransformFull(p, q, s, true);
        if (c.flags & qmEntity::kTransform_Attached) {
            // The expected frame: the parent's frame pushed with no flags, then the child's own
            // (1, 0, 0) pushed with the case's flags, read from the top and then popped again.
            qmFoundationStack::Push(qmVec(10, 0, 0), pair.turn, qmVec(2, 2, 2), 0);
            qmFoundationStack::Push(qmVec(1, 0, 0), qmQuaternion(), qmVec(1, 1, 1), c.flags);
            qmVec ep, es;
            qmQuaternion eq;
            qmFoundationStack::GetTop(ep, eq, es);
            qmFoundationStack::Pop();
            qmFoundationStack::Pop();
            ExpectVecNear(p, ep, kFrameTolerance);
            ExpectQuatNear(q, eq, kFrameTolerance);
            ExpectVecNear(s, es, kFrameTolerance);
        } else {
            ExpectVecNear(p, qmVec(1, 0, 0), kFrameTolerance);
        }
        EXPECT_EQ(qmFoundationStack::GetDepth(), depth);
    }

    // Rotations, and GetWorldTransform, which needs no attached flag.
    AttachedPair pair(0x07);
    qmQuaternion q;
    pair.child->LocalToWorldRotation(q, qmQuaternion());
    ExpectQuatNear(q, qmQuaternion(), kFrameTolerance);
    qmVec p, s;
    pair.child->GetWorldTransform(p, q, s);
    ExpectVecNear(p, qmVec(10, 2, 0), kFrameTolerance);
    ExpectQuatNear(q, pair.turn, kFrameTolerance);
    ExpectVecNear(s, qmVec(2, 2, 2), kFrameTolerance);
    pair.child->GetWorldPositionOnly(p);
    ExpectVecNear(p, qmVec(10, 2, 0), kFrameTolerance);

    // Under 0x82 the child's quarter turn on top of the parent's quarter turn gives a half turn
    // about z, and WorldToLocalRotation undoes it.
    pair.child->SetTransformFlags(0x82);
    pair.child->LocalToWorldRotation(q, pair.turn);
    qmQuaternion half = qmQuaternion::FromAxisAngle(kPi, qmVec(0, 0, 1));
    ExpectQuatNear(q, half, kFrameTolerance);
    qmQuaternion local;
    pair.child->WorldToLocalRotation(local, q);
    ExpectQuatNear(local, pair.turn, kFrameTolerance);
    // Without a body, the offset changes nothing.
    qmVec a, b;
    // No body is docked, so the offset flag makes no difference.
    pair.child->GetWorldPosition(a, true);
    pair.child->GetWorldPosition(b, false);
    EXPECT_EQ(a, b);
}

TEST_F(qmEntityTest, WorldHelpersNeverPopFramesTheyDidNotPush)
{
    AssertRecorder rec;
    AttachedPair pair(0x87);
    // Fills the stack so the helpers' own pushes fail. They must report, and the depth must stay
    // at kMaxFrames, with none of the frames pushed here popped.
    while (qmFoundationStack::GetDepth() < qmFoundationStack::kMaxFrames)
        qmFoundationStack::Push(qmVec(), qmQuaternion(), qmVec(1, 1, 1), 0);
    qmVec p;
    pair.child->LocalToWorldPoint(p, qmVec(1, 0, 0));
    pair.child->GetWorldPositionOnly(p);
    EXPECT_TRUE(rec.Saw("No more space on the foundation stack!"));
    EXPECT_EQ(qmFoundationStack::GetDepth(), qmFoundationStack::kMaxFrames);
}

TEST_F(qmEntityTest, ComponentsSeeTheWorldTransformIncludingChangesMadeDuringTheirPass)
{
    struct Probe : LogComponent {
        Probe() : LogComponent(nullptr, "probe") {}
        // Reads the frame the update has on top of the stack while this component runs.
        void Update(f32) override { qmFoundationStack::GetTop(m_seen, m_rotation, m_scale); }
        qmVec m_seen, m_scale;
        qmQuaternion m_rotation;
    };
    struct Mover : LogComponent {
        Mover() : LogComponent(nullptr, "mover") {}
        void Update(f32) override { static_cast<qmEntity*>(GetOwner())->SetPosition(qmVec(3, 0, 0)); }
    };
    qmEntity root(nullptr, nullptr);
    root.SetPosition(qmVec(0, 10, 0));
    root.SetScale(qmVec(2, 2, 2));
    qmEntity* child = QM_NEW(s_miscHeap) qmEntity(&root, nullptr);
    root.AddChild(child);
    child->SetTransformFlags(0x05);  // position and scale
    Probe before, after;
    Mover mover;
    child->AddComponent(&before, false);
    child->AddComponent(&mover, false);
    child->AddComponent(&after, false);
    child->SetPosition(qmVec(1, 0, 0));

    // Worked: the child's (1, 0, 0) scaled by the root's 2, plus (0, 10, 0), gives (2, 10, 0) for
    // the first probe. After the mover sets (3, 0, 0), the second probe sees (6, 0, 0) + (0, 10,
    // 0).
    root.Update(0.02f);
    ExpectVecNear(before.m_seen, qmVec(2, 10, 0), kFrameTolerance);
    ExpectVecNear(before.m_scale, qmVec(2, 2, 2), kFrameTolerance);
    ExpectVecNear(after.m_seen, qmVec(6, 10, 0), kFrameTolerance);  // re-pushed by the setter
    EXPECT_EQ(qmFoundationStack::GetDepth(), 1);
    EXPECT_FALSE(child->IsTransformSet());  // cleared at the end of the update
    child->RemoveComponent(&before);
    child->RemoveComponent(&mover);
    child->RemoveComponent(&after);
}

TEST_F(qmEntityTest, WorldTransformIsTheFrameTheUpdateGivesTheComponents)
{
    struct Probe : LogComponent {
        Probe() : LogComponent(nullptr, "probe") {}
        void Update(f32) override { qmFoundationStack::GetTop(m_seen, m_rotation, m_scale); }
        qmVec m_seen, m_scale;
        qmQuaternion m_rotation;
    };
    // Three levels, none attached: every level's transform still counts.
    qmEntity root(nullptr, nullptr);
    root.SetPosition(qmVec(0, 10, 0));
    root.SetOrientation(qmQuaternion::FromAxisAngle(kPi / 2, qmVec(0, 0, 1)));
    root.SetScale(qmVec(2, 2, 2));
    qmEntity* mid = QM_NEW(s_miscHeap) qmEntity(&root, nullptr);
    root.AddChild(mid);
    qmEntity* leaf = QM_NEW(s_miscHeap) qmEntity(mid, nullptr);
    mid->AddChild(leaf);
    // Worked: the root's quarter turn takes each (1, 0, 0) to (0, 1, 0), and its scale makes that
    // (0, 2, 0). So mid sits at (0, 12, 0) and the leaf at (0, 14, 0), with scale 2 at both
    // levels.
    for (qmEntity* e : {mid, leaf}) {
        e->SetTransformFlags(0x07);
        e->SetPosition(qmVec(1, 0, 0));
    }
    Probe probe;
    leaf->AddComponent(&probe, false);
    root.Update(0.02f);

    qmVec p, s;
    qmQuaternion q;
    leaf->GetWorldTransform(p, q, s);
    // GetWorldTransform must agree with the frame the probe saw during the update.
    ExpectVecNear(p, probe.m_seen, kFrameTolerance);
    ExpectVecNear(p, qmVec(0, 14, 0), kFrameTolerance);
    ExpectQuatNear(q, probe.m_rotation, kFrameTolerance);
    ExpectVecNear(s, qmVec(2, 2, 2), kFrameTolerance);
    leaf->RemoveComponent(&probe);
}

TEST_F(qmEntityTest, AnAttachedBodyFollowsItsParent)
{
    const float dt = 0.02f;
    qmEntity root(nullptr, nullptr);
    qmEntity* parent = QM_NEW(s_miscHeap) qmEntity(&root, nullptr);
    root.AddChild(parent);
    FakeBody* parentBody = QM_NEW(s_miscHeap) FakeBody();
    parent->Dock(parentBody, true);
    qmEntity* child = QM_NEW(s_miscHeap) qmEntity(parent, nullptr);
    parent->AddChild(child);
    // Attached with inherited position only, so the child's (1, 0, 0) is added to the parent's
    // position.
    child->SetTransformFlags(qmEntity::kTransform_Attached | qmEntity::kTransform_InheritPosition);
    child->SetPosition(qmVec(1, 0, 0));
    FakeBody* childBody = QM_NEW(s_miscHeap) FakeBody();
    child->Dock(childBody, true);
    root.Update(dt);
    ExpectVecNear(childBody->m_world, qmVec(1, 0, 0), kFrameTolerance);

    // The parent's body moved by itself: the child's body is driven there
    // over the frame.
    parentBody->m_world = qmVec(5, 0, 0);
    root.Update(dt);
    ExpectVecNear(childBody->m_world, qmVec(6, 0, 0), kFrameTolerance);

    // The parent was placed: the child's body snaps to its place at once.
    parent->SetPosition(qmVec(-3, 0, 0));
    root.Update(dt);
    ExpectVecNear(childBody->m_world, qmVec(-2, 0, 0), kFrameTolerance);

    // A zero time step cannot drive it: it is placed, never sent to infinity.
    parentBody->m_world = qmVec(0, 4, 0);
    // Expected place: the parent body's (0, 4, 0) plus the child's (1, 0, 0) offset.
    root.Update(0.0f);
    ExpectVecNear(childBody->m_world, qmVec(1, 4, 0), kFrameTolerance);
    EXPECT_TRUE(std::isfinite(childBody->m_pending.x));
}
