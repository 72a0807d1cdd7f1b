// Cinematic markers: the type-142 records of a level layout become named
// markers (the later record of a name wins, names are case-sensitive), each
// logged as it is added; lookups before a level or after clearing find
// nothing; the tree stays a valid, balanced AA tree when the keys arrive in
// increasing order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/qmHash.h"
#include "desc/LayoutWriter.h"
#include "framework/frSpawnController.h"
#include "game/CinematicMarkerManager.h"
#include "memory/qmMemory.h"
#include "support/AssertRecorder.h"
#include "support/LogCapture.h"

namespace {

class CinematicMarkerManagerTest : public testing::Test {
protected:
    void SetUp() override { qmMemory::Init(); }

    // A checked layout of the text, held by m_controller.
    void UseLayout(const std::string& text)
    {
        std::string error;
        ASSERT_TRUE(bvdesc::BuildLayoutFile(text, m_layout, error)) << error;
        ASSERT_TRUE(m_controller.SetLevelData(m_layout.data(), static_cast<u32>(m_layout.size())));
    }

    std::vector<u8> m_layout;
    frSpawnController m_controller;
};

// The tree's shape, checked from its nodes: AA levels, key order, parent
// links; returns the node count and the height.
struct TreeShape {
    u32 nodes = 0;
    u32 height = 0;
};

void CheckSubtree(const CinematicMarkerManager::Node* node, const CinematicMarkerManager::Node* sentinel,
                  const CinematicMarkerManager::Node* parent, s64 low, s64 high, u32 depth, TreeShape& shape)
{
    if (node == sentinel)
        return;
    ++shape.nodes;
    shape.height = std::max(shape.height, depth);
    EXPECT_EQ(node->parent, parent);
    EXPECT_GT(static_cast<s64>(node->key), low);
    EXPECT_LT(static_cast<s64>(node->key), high);
    // A leaf is at level 1; a left child one level down; a right child on
    // the same level or one down; never two right links on one level.
    if (node->left == sentinel && node->right == sentinel) {
        EXPECT_EQ(node->level, 1);
    }
    EXPECT_EQ(node->left->level, node->level - 1);
    EXPECT_TRUE(node->right->level == node->level || node->right->level == node->level - 1);
    EXPECT_LT(node->right->right->level, node->level);
    CheckSubtree(node->left, sentinel, node, low, node->key, depth + 1, shape);
    CheckSubtree(node->right, sentinel, node, node->key, high, depth + 1, shape);
}

TreeShape CheckTree(const CinematicMarkerManager& markers)
{
    TreeShape shape;
    const CinematicMarkerManager::Node* sentinel = markers.GetSentinel();
    EXPECT_NE(sentinel, nullptr);
    if (!sentinel)
        return shape;
    EXPECT_EQ(sentinel->level, 0);
    EXPECT_EQ(sentinel->left, sentinel);
    EXPECT_EQ(sentinel->right, sentinel);
    CheckSubtree(markers.GetRoot(), sentinel, nullptr, static_cast<s64>(INT32_MIN) - 1,
                 static_cast<s64>(INT32_MAX) + 1, 1, shape);
    return shape;
}

TEST_F(CinematicMarkerManagerTest, TheLaterRecordOfANameWinsAndNamesAreCaseSensitive)
{
    ASSERT_NO_FATAL_FAILURE(UseLayout("entity 142\nno_spawn_point\nname Gate\nposition 1 2 3\nscale 5 5 5\n"
                                      // An entity of another type with that name is no marker.
                                      "entity frEntity\nname Door\nposition 9 9 9\n"
                                      "entity 142\nno_spawn_point\nname gate\nposition 4 5 6\n"
                                      "orientation 0 1 0 0\nscale 2 3 4\n"
                                      "entity 142\nno_spawn_point\nname Gate\nposition 7 8 9\n"
                                      "entity 142\nno_spawn_point\nname \"\"\nposition -1 0 0\n"));
    CinematicMarkerManager markers;
    LogCapture log;
    markers.AddMarkersFromLevel(&m_controller);
    EXPECT_EQ(LogCapture::Text(),
              "AddCinematicMarker Gate\nAddCinematicMarker gate\nAddCinematicMarker Gate\nAddCinematicMarker \n");
    EXPECT_EQ(markers.GetCount(), 3u);  // "Gate", "gate" and the empty name

    const CinematicMarker* gate = markers.FindMarker("Gate");
    ASSERT_NE(gate, nullptr);
    EXPECT_STREQ(gate->name.CStr(), "Gate");
    EXPECT_EQ(gate->position.x, 7.0f);
    EXPECT_EQ(gate->position.y, 8.0f);
    EXPECT_EQ(gate->position.z, 9.0f);
    EXPECT_EQ(gate->scale.x, 1.0f);  // the later record's (default) scale replaced 5 5 5
    EXPECT_EQ(gate->orientation.w, 1.0f);

    const CinematicMarker* lower = markers.FindMarker("gate");
    ASSERT_NE(lower, nullptr);
    EXPECT_STREQ(lower->name.CStr(), "gate");
    EXPECT_EQ(lower->position.x, 4.0f);
    EXPECT_EQ(lower->orientation.w, 0.0f);  // stored w first
    EXPECT_EQ(lower->orientation.x, 1.0f);
    EXPECT_EQ(lower->scale.y, 3.0f);
    EXPECT_EQ(lower->scale.z, 4.0f);

    EXPECT_EQ(markers.FindMarker("GATE"), nullptr);
    EXPECT_EQ(markers.FindMarker("Door"), nullptr);
    EXPECT_EQ(markers.FindMarker(nullptr), nullptr);
    const CinematicMarker* unnamed = markers.FindMarker("");
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->position.x, -1.0f);
    EXPECT_EQ(CheckTree(markers).nodes, 3u);

    // A second level adds to the markers; the same name again overwrites.
    markers.AddMarkersFromLevel(&m_controller);
    EXPECT_EQ(markers.GetCount(), 3u);
}

TEST_F(CinematicMarkerManagerTest, NothingIsFoundBeforeALevelOrAfterClearing)
{
    CinematicMarkerManager fresh;
    EXPECT_EQ(fresh.GetCount(), 0u);
    EXPECT_EQ(fresh.GetRoot(), fresh.GetSentinel());
    EXPECT_EQ(fresh.FindMarker("Gate"), nullptr);
    EXPECT_EQ(fresh.FindMarker(""), nullptr);  // the sentinel's empty name is no marker

    // The process's manager, as before any level (and as the world leaves
    // it when it ends).
    CinematicMarkerManager& instance = CinematicMarkerManager::GetInstance();
    EXPECT_EQ(&instance, &CinematicMarkerManager::GetInstance());
    ASSERT_NO_FATAL_FAILURE(UseLayout("entity 142\nno_spawn_point\nname start\nposition 3 0 0\n"));
    instance.AddMarkersFromLevel(&m_controller);
    ASSERT_NE(instance.FindMarker("start"), nullptr);
    instance.Clear();
    EXPECT_EQ(instance.FindMarker("start"), nullptr);
    EXPECT_EQ(instance.GetCount(), 0u);
    EXPECT_EQ(instance.GetRoot(), instance.GetSentinel());
    EXPECT_EQ(CheckTree(instance).nodes, 0u);

    // A layout that is not ready (none given, or refused) has no records.
    frSpawnController empty;
    fresh.AddMarkersFromLevel(&empty);
    EXPECT_EQ(fresh.GetCount(), 0u);
}

TEST_F(CinematicMarkerManagerTest, ANullLayoutIsReportedAndAddsNothing)
{
    AssertRecorder rec;
    CinematicMarkerManager markers;
    LogCapture log;
    markers.AddMarkersFromLevel(nullptr);
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Reports()[0].expression, "lvb");
    EXPECT_EQ(markers.GetCount(), 0u);
    EXPECT_EQ(LogCapture::Text(), "");
}

TEST_F(CinematicMarkerManagerTest, KeysInIncreasingOrderKeepTheTreeBalanced)
{
    // 300 names, written in the order of their keys (the signed name
    // hash), so every insertion goes to the right end of the tree.
    std::vector<std::pair<s32, std::string>> names;
    for (int i = 0; i < 300; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "mark%03d", i);
        names.push_back({static_cast<s32>(qmHash(name, std::strlen(name), QM_NAME_HASH_SEED)), name});
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const auto& [key, name] : names)
        text += "entity 142\nno_spawn_point\nname " + name + "\n";
    ASSERT_NO_FATAL_FAILURE(UseLayout(text));

    CinematicMarkerManager markers;
    LogCapture log;
    markers.AddMarkersFromLevel(&m_controller);
    ASSERT_EQ(markers.GetCount(), 300u);
    const TreeShape shape = CheckTree(markers);
    EXPECT_EQ(shape.nodes, 300u);
    // An AA tree of n nodes is at most 2 log2(n + 1) deep: 16 for 300.
    EXPECT_LE(shape.height, static_cast<u32>(2.0 * std::log2(301.0)));
    for (const auto& [key, name] : names) {
        const CinematicMarker* marker = markers.FindMarker(name.c_str());
        ASSERT_NE(marker, nullptr) << name;
        EXPECT_EQ(name, marker->name.CStr());
    }
    markers.Clear();
    EXPECT_EQ(CheckTree(markers).nodes, 0u);
}

}  // namespace
