// Tweaks that engine classes register: the spring filters' constants.
#include <gtest/gtest.h>

#include "math/frSpringFloatFilter.h"
#include "memory/qmMemory.h"
#include "tweak/qmTweakManager.h"

namespace {
// Each test gets its own heap and manager, installed as the global instance so that a filter's
// RegisterTweaks has a manager to add to. TearDown uninstalls it before deleting it, then checks
// that the heap is empty, which shows that every registered tweak was freed.
class SpringTweaks : public testing::Test {
protected:
    qmHeap heap{64 * 1024, "Spring tweak test heap", 1024};
    qmTweakManager* manager = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(heap.IsInitialised());
        manager = QM_NEW(&heap) qmTweakManager(&heap, nullptr);
        ASSERT_NE(manager, nullptr);
        qmTweakManager::SetInstance(manager);
    }
    void TearDown() override
    {
        qmTweakManager::SetInstance(nullptr);
        QM_DELETE(manager);
        EXPECT_EQ(heap.GetAllocatedBytes(), 0u);
    }
    // Looks up "Spring filter" at the root, then the id folder inside it. It returns null when
    // either level is missing or the child found is not a folder.
    qmTweakFolder* IdFolder(const char* id) const
    {
        qmTweakBase* spring = manager->GetRoot()->FindChild("Spring filter");
        qmTweakBase* folder = spring ? static_cast<qmTweakFolder*>(spring)->FindChild(id) : nullptr;
        return folder && folder->IsFolder() ? static_cast<qmTweakFolder*>(folder) : nullptr;
    }
    // Returns null when the id folder is missing; the child found by name is cast to a float tweak
    // without checking its kind.
    qmTweakFloat* Item(const char* id, const char* name) const
    {
        qmTweakFolder* folder = IdFolder(id);
        return folder ? static_cast<qmTweakFloat*>(folder->FindChild(name)) : nullptr;
    }
};
}  // namespace

TEST_F(SpringTweaks, MenuEditsReachTheFilterAtItsNextUpdate)
{
    frSpringFloatFilter filter(1.0f, 2.0f, 0.0f, 0.0f);
    filter.RegisterTweaks(3);
    EXPECT_EQ(filter.GetTweakId(), 3);
    qmTweakFloat* spring = Item("ID3", "Spring constant");
    qmTweakFloat* viscosity = Item("ID3", "Viscosity");
    ASSERT_NE(spring, nullptr);
    ASSERT_NE(viscosity, nullptr);
    // The tweak's value starts at the filter's constructed spring constant.
    EXPECT_EQ(*spring->GetValue(), 1.0f);

    // Select, Up: the spring constant goes from 1 to 2.
    spring->HandleInput(kTweakKey_Select);
    spring->HandleInput(kTweakKey_Up);
    // The menu edit changed only the tweak's value; the filter still holds 1 until its Update
    // copies the value in.
    EXPECT_EQ(filter.GetSpringConstant(), 1.0f);
    filter.Update(nullptr, 0.1f);
    EXPECT_EQ(filter.GetSpringConstant(), 2.0f);
    EXPECT_EQ(filter.GetMass(), 0.5f);  // 2^2 / (4 x 2)

    // A constant edited to 0 or below is put back.
    *viscosity->GetValue() = -1.0f;
    filter.Update(nullptr, 0.1f);
    // The -1 is rejected and the previous 2 is restored, both in the filter and back in the
    // tweak's value.
    EXPECT_EQ(filter.GetViscosity(), 2.0f);
    EXPECT_EQ(*viscosity->GetValue(), 2.0f);

    // Copies never share the tweaks; destroying the filter removes them.
    {
        frSpringFloatFilter copy(filter);
        // A copy keeps the constants but gets id -1, so it is not registered; its destruction at
        // the end of this block leaves the original's tweaks in place.
        EXPECT_EQ(copy.GetTweakId(), -1);
        EXPECT_EQ(copy.GetSpringConstant(), 2.0f);
    }
    EXPECT_NE(Item("ID3", "Viscosity"), nullptr);
}

TEST_F(SpringTweaks, RegisteringAgainMovesTheTweaksAndDestructionRemovesThem)
{
    {
        frSpringFloatFilter filter(2.5f, 0.5f, 0.0f, 0.0f);
        filter.RegisterTweaks(1);
        // The second registration moves the items from ID1 to ID2 instead of keeping both.
        filter.RegisterTweaks(2);
        EXPECT_EQ(Item("ID1", "Spring constant"), nullptr);
        ASSERT_NE(Item("ID2", "Spring constant"), nullptr);
        EXPECT_EQ(*Item("ID2", "Viscosity")->GetValue(), 0.5f);
    }
    ASSERT_NE(IdFolder("ID2"), nullptr);
    // Destroying the filter removed its items, but the ID2 folder itself stays, now empty.
    EXPECT_EQ(IdFolder("ID2")->GetFirstChild(), nullptr);

    // Without a manager nothing is registered.
    qmTweakManager::SetInstance(nullptr);
    frSpringFloatFilter lone(1.0f, 2.0f, 0.0f, 0.0f);
    lone.RegisterTweaks(5);
    EXPECT_EQ(lone.GetTweakId(), -1);
    // The manager is installed again while lone is still alive.
    qmTweakManager::SetInstance(manager);
}
