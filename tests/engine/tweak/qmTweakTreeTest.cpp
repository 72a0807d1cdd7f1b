// The tree: folder ordering, paths, removal, Open and SplitPath.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory/qmMemory.h"
#include "tweak/qmTweakManager.h"

namespace {
// Walks the sibling list from the first child through GetNext, in stored order. A null folder
// gives an empty list, so a missing folder fails the comparison instead of crashing.
std::vector<std::string> ChildNames(const qmTweakFolder* folder)
{
    std::vector<std::string> names;
    for (const qmTweakBase* child = folder ? folder->GetFirstChild() : nullptr; child; child = child->GetNext())
        names.push_back(child->GetName());
    return names;
}

// Yields null for a null parent, a missing name or a child that is an item, so calls can be
// chained and a missing level gives null all the way down.
qmTweakFolder* SubFolder(const qmTweakFolder* folder, const char* name)
{
    qmTweakBase* child = folder ? folder->FindChild(name) : nullptr;
    return child && child->IsFolder() ? static_cast<qmTweakFolder*>(child) : nullptr;
}

class TweakTree : public testing::Test {
protected:
    qmHeap heap{256 * 1024, "Tweak tree test heap", 1024};
    qmTweakManager* manager = nullptr;
    f32 values[8] = {};

    void SetUp() override
    {
        ASSERT_TRUE(heap.IsInitialised());
        manager = QM_NEW(&heap) qmTweakManager(&heap, nullptr);
        ASSERT_NE(manager, nullptr);
        manager->SetFont();
    }
    void TearDown() override
    {
        // Deleting the manager must free the whole tree; the check below confirms it.
        QM_DELETE(manager);
        // Every node, name, text and scratch path went back to the heap.
        EXPECT_EQ(heap.GetAllocatedBytes(), 0u);
    }
};
}  // namespace

TEST_F(TweakTree, SortedFoldersUseStrcmpOrderAndDollarFoldersKeepRegistrationOrder)
{
    // The same three names go into both folders in the same order, so only the folder kind can
    // explain any difference in order.
    for (const char* folder : {"Sorted", "$Listed"}) {
        manager->AddFloat(folder, "Zeta", &values[0]);
        manager->AddFloat(folder, "alpha", &values[1]);
        manager->AddFloat(folder, "Beta", &values[2]);
    }
    // Upper case sorts before lower case.
    EXPECT_EQ(ChildNames(SubFolder(manager->GetRoot(), "Sorted")), (std::vector<std::string>{"Beta", "Zeta", "alpha"}));
    // "$Listed" makes a folder named just "Listed": the '$' is kept out of both the name and its
    // text and marks the folder as unsorted.
    qmTweakFolder* listed = SubFolder(manager->GetRoot(), "Listed");
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(ChildNames(listed), (std::vector<std::string>{"Zeta", "alpha", "Beta"}));
    EXPECT_STREQ(listed->GetName(), "Listed");
    EXPECT_STREQ(listed->GetNameText()->GetText(), "Listed");
    EXPECT_FALSE(listed->IsSorted());
    // The root itself is sorted: "Listed" before "Sorted".
    EXPECT_EQ(ChildNames(manager->GetRoot()), (std::vector<std::string>{"Listed", "Sorted"}));
    // The '$' of a path finds the folder again instead of making a second one.
    manager->AddFloat("$Listed", "Gamma", &values[3]);
    EXPECT_EQ(ChildNames(listed), (std::vector<std::string>{"Zeta", "alpha", "Beta", "Gamma"}));
}

TEST_F(TweakTree, TwoLevelPathsReuseFoldersAndRemovingTheFirstLevelTakesEverything)
{
    // '|' separates folder levels; the second add finds the existing Outer and Inner instead of
    // making new ones. A null value pointer still yields an item, as the check on b shows.
    ASSERT_NE(manager->AddFloat("Outer|Inner", "a", &values[0]), nullptr);
    ASSERT_NE(manager->AddUInt("Outer|Inner", "b", nullptr), nullptr);
    manager->AddBool("Other", "c", nullptr);
    EXPECT_EQ(ChildNames(manager->GetRoot()), (std::vector<std::string>{"Other", "Outer"}));
    qmTweakFolder* outer = SubFolder(manager->GetRoot(), "Outer");
    EXPECT_EQ(ChildNames(outer), (std::vector<std::string>{"Inner"}));
    EXPECT_EQ(ChildNames(SubFolder(outer, "Inner")), (std::vector<std::string>{"a", "b"}));

    // An empty folder path with a folder's name removes that folder together with everything under
    // it.
    manager->Remove("", "Outer");
    EXPECT_EQ(ChildNames(manager->GetRoot()), (std::vector<std::string>{"Other"}));
}

TEST_F(TweakTree, RemovalFindsItemsThroughDollarPathsAndIgnoresWhatIsNotThere)
{
    manager->AddFloat("Spring filter|$ID3", "Spring constant", &values[0]);
    manager->AddFloat("Spring filter|$ID3", "Viscosity", &values[1]);
    manager->AddFloat("", "track", &values[2]);
    qmTweakFolder* id = SubFolder(SubFolder(manager->GetRoot(), "Spring filter"), "ID3");
    ASSERT_NE(id, nullptr);

    // Three removals that match nothing: a wrong id folder, a missing name and a missing path. All
    // of them leave the tree unchanged.
    manager->Remove("Spring filter|$ID4", "Viscosity");
    manager->Remove("Spring filter|$ID3", "Damping");
    manager->Remove("Nowhere", "x");
    EXPECT_EQ(ChildNames(id), (std::vector<std::string>{"Spring constant", "Viscosity"}));

    // The '$' in the removal path finds the folder stored as "ID3", just as it did when adding.
    manager->Remove("Spring filter|$ID3", "Spring constant");
    EXPECT_EQ(ChildNames(id), (std::vector<std::string>{"Viscosity"}));
    // An item at the root is removed by its name alone.
    manager->Remove("", "track");
    EXPECT_EQ(manager->GetRoot()->FindChild("track"), nullptr);
}

TEST_F(TweakTree, APathThroughAnItemDiscardsTheNewItem)
{
    ASSERT_NE(manager->AddFloat("", "Speed", &values[0]), nullptr);
    // "Speed" is an item, so no folder can be made under it, at one level or two. AddFloat returns
    // null and adds nothing, and the heap check in TearDown shows that the discarded item was
    // freed.
    EXPECT_EQ(manager->AddFloat("Speed", "x", &values[1]), nullptr);
    EXPECT_EQ(manager->AddFloat("Speed|Deeper", "y", &values[2]), nullptr);
    EXPECT_EQ(ChildNames(manager->GetRoot()), (std::vector<std::string>{"Speed"}));
    EXPECT_FALSE(manager->GetRoot()->FindChild("Speed")->IsFolder());
}

TEST_F(TweakTree, RemovingTheSelectedChildMovesTheCursorHome)
{
    manager->AddFloat("Folder", "a", &values[0]);
    manager->AddFloat("Folder", "b", &values[1]);
    // Opening b selects it and makes its folder active.
    manager->Open("b");
    qmTweakFolder* folder = SubFolder(manager->GetRoot(), "Folder");
    ASSERT_NE(folder->GetSelectedChild(), nullptr);
    EXPECT_TRUE(folder->IsActive());

    // Removing the selected child clears both the selection and the folder's active state.
    manager->Remove("Folder", "b");
    EXPECT_EQ(folder->GetSelectedChild(), nullptr);
    EXPECT_FALSE(folder->IsActive());
    EXPECT_EQ(ChildNames(folder), (std::vector<std::string>{"a"}));
}

TEST_F(TweakTree, OpenSelectsThroughTheTreeAndAnUnknownNameCollapsesIt)
{
    manager->AddFloat("A|B", "deep", &values[0]);
    manager->AddFloat("C", "other", &values[1]);
    qmTweakFolder* root = manager->GetRoot();
    qmTweakFolder* a = SubFolder(root, "A");
    qmTweakFolder* b = SubFolder(a, "B");

    // Open takes an item name alone, searches the whole tree, opens every folder on the way and
    // selects each step of the path.
    manager->Open("deep");
    EXPECT_TRUE(a->IsOpen());
    EXPECT_TRUE(b->IsOpen());
    EXPECT_EQ(root->GetSelectedChild(), a);
    EXPECT_EQ(a->GetSelectedChild(), b);
    EXPECT_STREQ(b->GetSelectedChild()->GetName(), "deep");
    // Lines before the cursor: "A" (root level) is line 0, "B" inside A is 0,
    // "deep" inside B is 0.
    EXPECT_EQ(root->GetSelectedLine(), 0);

    // An unknown name closes the folders and clears their selection instead of leaving the old
    // path open.
    manager->Open("no such tweak");
    EXPECT_FALSE(a->IsOpen());
    EXPECT_FALSE(b->IsOpen());
    EXPECT_EQ(a->GetSelectedChild(), nullptr);
    EXPECT_FALSE(a->IsActive());
}

TEST_F(TweakTree, Vector3MakesThreeFloatsInAFolderOfItsName)
{
    // AddVector3 uses three consecutive floats from the pointer: values[0..2] for Offset and
    // values[3..5] for Origin. An empty path puts the vector's folder at the root.
    manager->AddVector3("Camera", "Offset", values);
    manager->AddVector3("", "Origin", values + 3);
    qmTweakFolder* offset = SubFolder(SubFolder(manager->GetRoot(), "Camera"), "Offset");
    // Runs before the null check; ChildNames of a missing folder is empty, so this fails without
    // dereferencing null.
    EXPECT_EQ(ChildNames(offset), (std::vector<std::string>{"x", "y", "z"}));
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(static_cast<qmTweakFloat*>(offset->FindChild("z"))->GetValue(), &values[2]);
    qmTweakFolder* origin = SubFolder(manager->GetRoot(), "Origin");
    ASSERT_NE(origin, nullptr);
    EXPECT_EQ(static_cast<qmTweakFloat*>(origin->FindChild("y"))->GetValue(), &values[4]);
}

// Cuts at the last '|': the part before it is the folder and the part after it is the name. With
// no bar the folder is empty, a leading bar also leaves it empty, and a trailing bar leaves the
// name empty. A backslash is an ordinary character.
TEST(TweakSplitPath, SplitsAtTheLastBar)
{
    struct Case {
        const char* full;
        const char* folder;
        const char* name;
    };
    const Case cases[] = {
        {"src\\Statue|kLaunchSpeed", "src\\Statue", "kLaunchSpeed"},
        {"a|b|c", "a|b", "c"},
        {"alone", "", "alone"},
        {"|lead", "", "lead"},
        {"trail|", "trail", ""},
    };
    for (const Case& c : cases) {
        char folder[32];
        char name[32];
        qmTweakManager::SplitPath(c.full, folder, sizeof(folder), name, sizeof(name));
        EXPECT_STREQ(folder, c.folder) << c.full;
        EXPECT_STREQ(name, c.name) << c.full;
    }
    // Buffers too small are cut, never overrun.
    char folder[4];
    char name[3];
    qmTweakManager::SplitPath("longfolder|longname", folder, sizeof(folder), name, sizeof(name));
    EXPECT_STREQ(folder, "lon");
    EXPECT_STREQ(name, "lo");
}
