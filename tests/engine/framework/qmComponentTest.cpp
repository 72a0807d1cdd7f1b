/*
 * Exercises qmComponent type identity and an entity's component storage. Components sit in blocks
 * of seven cells, each cell carrying an owned flag, and new ones fill the lowest free cell.
 * Removals leave holes that later adds refill. Front insertions shift cells up to the first hole,
 * across block boundaries. Lookups walk the cells in order, matching by base or exact identity and
 * by sub-identity. Clearing deletes only owned components. LogComponent writes its name to a
 * CallLog on update and on destruction, and that log is how the tests see update order and
 * deletions.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "FrameworkTestSupport.h"
#include "component/qmComponent.h"
#include "component/qmComponentContainer.h"
#include "support/AssertRecorder.h"

namespace {

// Lists every cell of every block in index order, with "-" for empty cells. The cast assumes each
// filled cell holds a LogComponent or a subclass of it.
std::vector<std::string> CellNames(const qmEntity& entity)
{
    std::vector<std::string> names;
    const qmComponentCells& cells = entity.GetCells();
    for (u32 n = 0; n < cells.GetBlockCount() * qmComponentBlock::kCellCount; ++n) {
        qmComponent* c = cells.GetCell(n);
        names.push_back(c ? static_cast<LogComponent*>(c)->m_name : "-");
    }
    return names;
}

}  // namespace

TEST(qmComponentTest, TypeIdentityHoldsForOwnAndBaseClasses)
{
    LogComponent log(nullptr, "log");
    MidComponent mid(nullptr, "mid");
    LeafComponent leaf(nullptr, "leaf");
    qmComponent bare;
    const qmComponentTypeId L = LogComponent::GetStaticTypeId();
    const qmComponentTypeId M = MidComponent::GetStaticTypeId();
    const qmComponentTypeId F = LeafComponent::GetStaticTypeId();
    const qmComponentTypeId P = qmPhysicsComponent::GetStaticTypeId();
    EXPECT_NE(L, M);
    EXPECT_NE(M, F);
    // A plain qmComponent has a null type id. The table shows that IsType(nullptr) is false even
    // for that component.
    EXPECT_EQ(bare.GetTypeId(), nullptr);
    EXPECT_EQ(leaf.GetTypeId(), F);

    // IsType is true for a component's own identity and for every base identity. It is false for
    // unrelated identities and for null.
    struct Case {
        const qmComponent* component;
        qmComponentTypeId id;
        bool expected;
    } cases[] = {
        {&leaf, F, true}, {&leaf, M, true}, {&leaf, L, true}, {&leaf, P, false}, {&leaf, nullptr, false},
        {&mid, F, false}, {&mid, M, true},  {&mid, L, true},  {&log, M, false},  {&log, L, true},
        {&bare, nullptr, false}, {&bare, L, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.component->IsType(c.id), c.expected);
}

TEST(qmComponentTest, StorageGrowsByBlocksAndRefillsTheLowestHole)
{
    CallLog log;
    qmEntity entity(nullptr, nullptr);
    LogComponent* held[8];
    // Seven adds fill the first block exactly, and the eighth opens a second block.
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(entity.AddComponent(held[i] = NewLog(&log, "c" + std::to_string(i)), true));
    EXPECT_EQ(entity.GetCells().GetBlockCount(), 1u);
    // The first free index is the lowest empty cell, which here is the one just past the full
    // block.
    EXPECT_EQ(entity.GetCells().GetFirstFreeIndex(), 7u);

    ASSERT_TRUE(entity.AddComponent(held[7] = NewLog(&log, "c7"), true));
    EXPECT_EQ(entity.GetCells().GetBlockCount(), 2u);
    EXPECT_EQ(entity.GetCells().GetFirstFreeIndex(), 8u);
    EXPECT_EQ(entity.GetNumComponents(), 8u);

    // A hole in the full first block takes the next add.
    ASSERT_TRUE(entity.RemoveComponent(held[2]));
    EXPECT_EQ(entity.GetCells().GetFirstFreeIndex(), 2u);
    EXPECT_EQ(held[2]->GetOwner(), nullptr);
    EXPECT_FALSE(entity.RemoveComponent(held[2]));  // twice: nothing more
    EXPECT_EQ(entity.GetNumComponents(), 7u);
    ASSERT_TRUE(entity.AddComponent(NewLog(&log, "n"), true));
    EXPECT_EQ(CellNames(entity),
              (std::vector<std::string>{"c0", "c1", "n", "c3", "c4", "c5", "c6", "c7", "-", "-", "-", "-", "-", "-"}));
    // The search for the next free cell passes the filled cells 3 to 7 and stops at 8.
    EXPECT_EQ(entity.GetCells().GetFirstFreeIndex(), 8u);
    QM_DELETE(held[2]);  // handed back by the removal
}

TEST(qmComponentTest, InsertFrontShiftsCellsAcrossBlocksWithTheirOwnership)
{
    CallLog log;
    // Declared outside the entity's scope, so it can be checked as still alive after the entity is
    // gone.
    LogComponent borrowed(&log, "b");
    {
        qmEntity entity(nullptr, nullptr);
        for (int i = 0; i < 7; ++i) {
            if (i == 6)
                ASSERT_TRUE(entity.AddComponent(&borrowed, false));
            else
                ASSERT_TRUE(entity.AddComponent(NewLog(&log, "c" + std::to_string(i)), true));
        }
        // The seven cells are full, so inserting at the front pushes every cell up by one. That
        // carries the borrowed component into cell 7, the first cell of the second block.
        ASSERT_TRUE(entity.InsertComponentFront(NewLog(&log, "front"), true));
        EXPECT_EQ(CellNames(entity),
                  (std::vector<std::string>{"front", "c0", "c1", "c2", "c3", "c4", "c5", "b", "-", "-", "-", "-", "-",
                                            "-"}));
        EXPECT_TRUE(entity.GetCells().IsCellOwned(0));
        EXPECT_FALSE(entity.GetCells().IsCellOwned(7));  // the borrowed one carried its byte
        EXPECT_EQ(entity.GetCells().GetFirstFreeIndex(), 8u);

        // With a hole, only the cells below it move.
        entity.RemoveComponent(&borrowed);
        qmComponent* c1 = entity.GetCells().GetCell(2);
        // c1 is owned, and once removed it belongs to the test, which must delete it.
        entity.RemoveComponent(c1);
        QM_DELETE(c1);
        ASSERT_TRUE(entity.InsertComponentFront(NewLog(&log, "f2"), true));
        EXPECT_EQ(CellNames(entity),
                  (std::vector<std::string>{"f2", "front", "c0", "c2", "c3", "c4", "c5", "-", "-", "-", "-", "-", "-",
                                            "-"}));
        log.clear();
        // Update runs the components in cell order.
        entity.Update(0.1f);
        EXPECT_EQ(log, (std::vector<std::string>{"f2", "front", "c0", "c2", "c3", "c4", "c5"}));
        log.clear();
    }
    // Owned components went with the entity; the borrowed one is alive.
    EXPECT_EQ(log.size(), 7u);
    EXPECT_EQ(std::count(log.begin(), log.end(), "~b"), 0);
}

TEST(qmComponentTest, LookupsByIdentityAndSubId)
{
    CallLog log;
    qmEntity entity(nullptr, nullptr);
    // The sub-identity here is -1. The cases show that a search for sub-identity 3 passes it over.
    LeafComponent leaf(nullptr, "leaf", -1);
    MidComponent mid3(nullptr, "mid3", 3);
    LogComponent log3(nullptr, "log3", 3);
    qmComponent bare;
    // Every component added here is borrowed, so the entity never deletes these stack objects.
    entity.AddComponent(&bare, false);
    entity.AddComponent(&leaf, false);
    entity.AddComponent(&mid3, false);
    entity.AddComponent(&log3, false);

    struct Case {
        qmComponentTypeId id;
        s32 subId;
        qmComponent* expected;
    } cases[] = {
        {LogComponent::GetStaticTypeId(), -1, &leaf},   // a base identity finds the derived one first
        {LogComponent::GetStaticTypeId(), 3, &mid3},    // sub-identity 3 skips the -1 one
        {MidComponent::GetStaticTypeId(), 3, &mid3},
        {LeafComponent::GetStaticTypeId(), 3, nullptr},
        {nullptr, -1, nullptr},                         // the bare component is never found
    };
    for (const Case& c : cases)
        EXPECT_EQ(entity.FindComponent(c.id, c.subId), c.expected);

    qmComponent* out[8];
    // Matches leaf, mid3 and log3, because bare has no identity. With sub-identity 3 only mid3 and
    // log3 match, and a maximum of 0 returns nothing.
    EXPECT_EQ(entity.FindComponents(out, 8, LogComponent::GetStaticTypeId(), -1), 3u);
    EXPECT_EQ(entity.FindComponents(out, 8, LogComponent::GetStaticTypeId(), 3), 2u);
    EXPECT_EQ(entity.FindComponents(out, 0, LogComponent::GetStaticTypeId(), -1), 0u);

    MidComponent* mids[4];
    // This looks up MidComponent's identity, which leaf has as a base, so leaf comes first and
    // mid3 second.
    EXPECT_EQ(qmEntity::GetComponents<MidComponent>(mids, 4, &entity), 2u);
    EXPECT_EQ(mids[1], &mid3);
    EXPECT_EQ(qmEntity::GetComponent<LeafComponent>(&entity), &leaf);
    EXPECT_EQ(qmEntity::GetComponent<LeafComponent>(nullptr), nullptr);
    // The search goes through log3's owner, the entity, to reach its sibling.
    EXPECT_EQ(qmComponent::FindSiblingComponent<MidComponent>(&log3, 3), &mid3);
    EXPECT_EQ(qmComponent::FindSiblingComponent<MidComponent>(nullptr), nullptr);

    // Environments compare identities exactly: a base identity finds nothing.
    EXPECT_EQ(entity.GetCells().Find(LogComponent::GetStaticTypeId(), -1, qmComponentCells::kMatch_ExactType), &log3);
    EXPECT_EQ(entity.GetCells().Find(MidComponent::GetStaticTypeId(), -1, qmComponentCells::kMatch_ExactType), &mid3);

    // The main component is found first; with max 1 it is the only answer.
    FakeBody body;
    // Docked with false, so the entity takes no ownership of this stack object.
    entity.Dock(&body, false);
    EXPECT_EQ(entity.FindComponents(out, 1, qmPhysicsComponent::GetStaticTypeId(), -1), 1u);
    EXPECT_EQ(out[0], &body);
    entity.Undock(&body);
}

TEST(qmComponentTest, AddAndRemoveRefuseWhatWouldBreakOwnership)
{
    // Assertions are recorded instead of stopping the test, so each refusal can be checked by its
    // message.
    AssertRecorder rec;
    CallLog log;
    qmEntity first(nullptr, nullptr);
    qmEntity second(nullptr, nullptr);
    LogComponent c(&log, "c");

    EXPECT_FALSE(first.AddComponent(nullptr, true));
    EXPECT_FALSE(first.RemoveComponent(nullptr));
    EXPECT_FALSE(first.Dock(nullptr, true));
    EXPECT_FALSE(first.Undock(nullptr));
    EXPECT_EQ(rec.Count(), 0u);

    ASSERT_TRUE(first.AddComponent(&c, false));
    EXPECT_EQ(c.m_ownerAtDock, &first);  // the owner is set before OnDock

    // Held twice, or by two containers, it would be updated and deleted twice.
    EXPECT_FALSE(first.AddComponent(&c, false));
    EXPECT_TRUE(rec.Saw("! HoldsComponent(component)"));
    // second refuses because c already has first as its owner.
    EXPECT_FALSE(second.AddComponent(&c, false));
    EXPECT_TRUE(rec.Saw("component->GetOwner() == NULL || component->GetOwner() == this"));
    EXPECT_EQ(first.GetNumComponents(), 1u);
    EXPECT_EQ(second.GetNumComponents(), 0u);
    EXPECT_EQ(c.GetOwner(), &first);

    // A component made for its owner may join it.
    LogComponent preset(&log, "preset");
    preset.SetOwner(&second);
    EXPECT_TRUE(second.AddComponent(&preset, false));

    ASSERT_TRUE(first.RemoveComponent(&c));
    EXPECT_EQ(c.m_ownerAtUndock, &first);  // OnUndock runs before the owner is cleared
    EXPECT_EQ(c.GetOwner(), nullptr);
    EXPECT_TRUE(second.AddComponent(&c, false));
    // Both are borrowed stack objects, and removing them leaves second with nothing to forget when
    // it is destroyed.
    second.RemoveComponent(&c);
    second.RemoveComponent(&preset);
}

TEST(qmComponentTest, ClearingDeletesOwnedComponentsAndForgetsTheRest)
{
    CallLog log;
    LogComponent borrowed(&log, "borrowed");
    {
        qmEntity entity(nullptr, nullptr);
        // Nine owned components overflow the seven-cell first block, so clearing must walk both
        // blocks.
        for (int i = 0; i < 9; ++i)
            entity.AddComponent(NewLog(&log, "owned"), true);
        entity.AddComponent(&borrowed, false);
        FakeBody* body = QM_NEW(s_miscHeap) FakeBody();
        // The docked body counts toward the eleven components. It is docked as owned, so clearing
        // is expected to delete it as well.
        entity.Dock(body, true);
        EXPECT_EQ(entity.GetNumComponents(), 11u);
    }
    // Each owned LogComponent logs its destruction as "~" followed by its name.
    EXPECT_EQ(std::count(log.begin(), log.end(), "~owned"), 9);
    EXPECT_EQ(std::count(log.begin(), log.end(), "~borrowed"), 0);
    // Forgotten, not undocked.
    EXPECT_EQ(std::count(log.begin(), log.end(), "undock borrowed"), 0);
}
