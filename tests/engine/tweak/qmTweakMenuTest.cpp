// The menu: key production with repeat, navigation through the manager's
// update, the closed menu, the layout of the lines and scrolling.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "memory/qmMemory.h"
#include "tweak/qmTweakManager.h"

namespace {
const f32 kMenuPixel = qmTweakBase::kPixelSize;

// A host whose inputs the test sets; it records what the manager asks of it.
class ScriptedTweakHost : public qmTweakHost {
public:
    void SetPassVisible(qmRenderPass* pass, bool visible) override
    {
        (void)pass;
        passVisible = visible;
    }
    bool ReadInputs(s32 controller, bool keyboard, bool active[kTweakKey_Count]) override
    {
        ++reads;
        lastController = controller;
        lastKeyboard = keyboard;
        for (u32 i = 0; i < kTweakKey_Count; ++i)
            active[i] = held[i];
        return true;
    }
    void Press(u32 key) { held[key] = true; }
    void ReleaseAll()
    {
        for (bool& h : held)
            h = false;
    }

    bool held[kTweakKey_Count] = {};
    bool passVisible = true;
    int reads = 0;
    s32 lastController = -1;
    bool lastKeyboard = false;
};

class TweakMenu : public testing::Test {
protected:
    qmHeap heap{512 * 1024, "Tweak menu test heap", 1024};
    qmTweakManager* manager = nullptr;
    ScriptedTweakHost host;
    f32 values[40] = {};

    void SetUp() override
    {
        ASSERT_TRUE(heap.IsInitialised());
        qmTweakHost::Install(&host);
        manager = QM_NEW(&heap) qmTweakManager(&heap, nullptr);
        ASSERT_NE(manager, nullptr);
        manager->SetFont();
    }
    void TearDown() override
    {
        QM_DELETE(manager);
        qmTweakHost::Install(nullptr);
        EXPECT_EQ(heap.GetAllocatedBytes(), 0u);
    }
    void AddNumberedItems(int count)
    {
        for (int i = 0; i < count; ++i) {
            char name[16];
            snprintf(name, sizeof(name), "item%02d", i);
            manager->AddFloat("", name, &values[i]);
        }
    }
    const char* Selected() const
    {
        const qmTweakBase* selected = manager->GetRoot()->GetSelectedChild();
        return selected ? selected->GetName() : "(root line)";
    }
};
}  // namespace

TEST(TweakKeys, UpAndDownRepeatAfterFourTenthsThenEveryTenth)
{
    // Frames of 1/16 s (exact in binary): the timer after frame n is n/16.
    // Frame 1 produces the key; the timer reaches 0.4 at frame 7 (0.4375,
    // crossing 0.4), then crosses 0.5 at frame 8, 0.6 at frame 10 (0.625),
    // 0.7 at frame 12 (0.75).
    const f32 frame = 1.0f / 16.0f;
    qmHeap heap(16 * 1024, "Tweak key test heap", 1024);
    for (u32 key : {kTweakKey_Down, kTweakKey_Up}) {
        qmTweakManager manager(&heap, nullptr);
        bool active[kTweakKey_Count] = {};
        active[key] = true;
        std::vector<int> keyFrames;
        for (int n = 1; n <= 12; ++n) {
            if (manager.ProduceKey(frame, active) == key)
                keyFrames.push_back(n);
        }
        EXPECT_EQ(keyFrames, (std::vector<int>{1, 7, 8, 10, 12})) << "key " << key;
        EXPECT_EQ(manager.GetKeyTimer(key), 0.75f);
        // Letting go resets the timer: the next press is a key at once.
        active[key] = false;
        EXPECT_EQ(manager.ProduceKey(frame, active), static_cast<u32>(kTweakKey_None));
        EXPECT_EQ(manager.GetKeyTimer(key), 0.0f);
        active[key] = true;
        EXPECT_EQ(manager.ProduceKey(frame, active), key);
    }
}

TEST(TweakKeys, OtherKeysNeverRepeatAndTheLastInputInOrderWins)
{
    qmHeap heap(16 * 1024, "Tweak order test heap", 1024);
    qmTweakManager manager(&heap, nullptr);
    bool active[kTweakKey_Count] = {};
    active[kTweakKey_Right] = true;
    int rights = 0;
    for (int n = 0; n < 40; ++n)
        rights += manager.ProduceKey(0.05f, active) == kTweakKey_Right ? 1 : 0;
    EXPECT_EQ(rights, 1);

    // Inputs are read Right, Left, Up, Down, Back, Select, StepDown, StepUp.
    struct Case {
        std::vector<u32> inputs;
        u32 key;
    };
    const Case cases[] = {
        {{kTweakKey_Right, kTweakKey_Down}, kTweakKey_Down},
        {{kTweakKey_Up, kTweakKey_Left}, kTweakKey_Up},
        {{kTweakKey_Select, kTweakKey_Back}, kTweakKey_Select},
        {{kTweakKey_StepUp, kTweakKey_StepDown, kTweakKey_Select}, kTweakKey_StepUp},
        {{}, kTweakKey_None},
    };
    for (const Case& c : cases) {
        qmTweakManager fresh(&heap, nullptr);
        bool now[kTweakKey_Count] = {};
        for (u32 input : c.inputs)
            now[input] = true;
        EXPECT_EQ(fresh.ProduceKey(0.02f, now), c.key);
    }
}

TEST_F(TweakMenu, HoldingDownWalksTheListAtTheRepeatRate)
{
    AddNumberedItems(30);
    const f32 frame = 1.0f / 16.0f;
    host.Press(kTweakKey_Select);
    manager->Update(frame);
    EXPECT_TRUE(manager->GetRoot()->IsOpen());
    host.ReleaseAll();
    manager->Update(frame);

    host.Press(kTweakKey_Down);
    const char* expected[] = {"item00", "item00", "item00", "item00", "item00", "item00",
                              "item01", "item02", "item02", "item03", "item03", "item04"};
    for (const char* name : expected) {
        manager->Update(frame);
        EXPECT_STREQ(Selected(), name);
    }
    EXPECT_EQ(host.lastController, 0);
    EXPECT_TRUE(host.lastKeyboard);

    // Keyboard navigation switched off holds for one update only.
    manager->SetKeyboardNavigation(false);
    manager->Update(frame);
    EXPECT_FALSE(host.lastKeyboard);
    manager->Update(frame);
    EXPECT_TRUE(host.lastKeyboard);
}

TEST_F(TweakMenu, NavigationEntersFoldersAndBackLeavesThem)
{
    manager->AddFloat("A", "a1", &values[0]);
    manager->AddFloat("A", "a2", &values[1]);
    manager->AddFloat("", "b", &values[2]);
    qmTweakFolder* root = manager->GetRoot();
    qmTweakFolder* a = static_cast<qmTweakFolder*>(root->FindChild("A"));
    auto key = [&](u32 k) { root->HandleInput(k); };

    key(kTweakKey_Select);  // root opens
    key(kTweakKey_Down);    // A
    EXPECT_EQ(root->GetSelectedChild(), a);
    key(kTweakKey_Select);  // A opens, cursor on its line
    EXPECT_TRUE(a->IsOpen());
    key(kTweakKey_Down);    // a1
    key(kTweakKey_Down);    // a2
    EXPECT_STREQ(a->GetSelectedChild()->GetName(), "a2");
    EXPECT_EQ(root->GetSelectedLine(), 1);
    key(kTweakKey_Down);    // past A's last child: b
    EXPECT_STREQ(root->GetSelectedChild()->GetName(), "b");
    EXPECT_FALSE(a->IsActive());
    EXPECT_EQ(root->GetSelectedLine(), 3);
    key(kTweakKey_Up);      // back into the open folder, on its last line
    EXPECT_EQ(root->GetSelectedChild(), a);
    EXPECT_STREQ(a->GetSelectedChild()->GetName(), "a2");

    // Editing takes the keys until Select ends it.
    key(kTweakKey_Select);
    key(kTweakKey_Up);
    key(kTweakKey_Up);
    EXPECT_EQ(values[1], 2.0f);
    key(kTweakKey_Select);
    key(kTweakKey_Up);  // now moves the cursor
    EXPECT_STREQ(a->GetSelectedChild()->GetName(), "a1");
    EXPECT_EQ(values[1], 2.0f);

    key(kTweakKey_Back);  // closes A, cursor on A's line
    EXPECT_FALSE(a->IsOpen());
    EXPECT_EQ(root->GetSelectedChild(), a);
    key(kTweakKey_Down);  // b (A is closed now)
    key(kTweakKey_Down);  // past the last: the root's own line
    EXPECT_EQ(root->GetSelectedChild(), nullptr);
    key(kTweakKey_Up);    // wraps to the last child
    EXPECT_STREQ(root->GetSelectedChild()->GetName(), "b");
}

TEST_F(TweakMenu, AClosedMenuHidesItsPassAndPassesNoInput)
{
    manager->AddFloat("", "speed", &values[0]);
    manager->Open("speed");
    manager->GetRoot()->HandleInput(kTweakKey_Select);  // editing
    manager->Hide();
    host.Press(kTweakKey_Up);
    manager->Update(0.02f);
    EXPECT_FALSE(host.passVisible);
    EXPECT_EQ(host.reads, 0);
    EXPECT_EQ(values[0], 0.0f);

    // A disabled menu cannot be shown.
    manager->SetEnabled(false);
    manager->Show();
    EXPECT_FALSE(manager->IsShown());
    manager->SetEnabled(true);
    manager->Show();
    manager->Update(0.02f);
    EXPECT_TRUE(host.passVisible);
    EXPECT_EQ(values[0], 1.0f);
}

TEST_F(TweakMenu, LinesAreLaidOutInScreenPixels)
{
    manager->AddFloat("A", "speed", &values[0]);
    qmTweakFolder* root = manager->GetRoot();
    qmTweakBase* a = root->FindChild("A");
    qmTweakBase* speed = static_cast<qmTweakFolder*>(a)->FindChild("speed");
    manager->Update(0.02f);

    // Root at (25.5, 25.5), one indent (15) and one line (22) per level.
    EXPECT_FLOAT_EQ(root->GetNameText()->GetX(), 25.5f * kMenuPixel);
    EXPECT_FLOAT_EQ(root->GetNameText()->GetY(), 25.5f * kMenuPixel);
    EXPECT_EQ(root->GetNameText()->GetColour(), qmTweakBase::kHighlightColour);
    EXPECT_FALSE(root->GetValueText()->IsVisible());
    EXPECT_FLOAT_EQ(a->GetNameText()->GetX(), 40.5f * kMenuPixel);
    EXPECT_FLOAT_EQ(a->GetNameText()->GetY(), 47.5f * kMenuPixel);
    EXPECT_EQ(a->GetNameText()->GetColour(), qmTweakBase::kNormalColour);
    EXPECT_TRUE(a->GetNameText()->IsVisible());
    // Inside the closed folder: placed, hidden.
    EXPECT_FLOAT_EQ(speed->GetNameText()->GetX(), 55.5f * kMenuPixel);
    EXPECT_FLOAT_EQ(speed->GetNameText()->GetY(), 69.5f * kMenuPixel);
    EXPECT_FALSE(speed->GetNameText()->IsVisible());
    // Value column: 10 pixels past the names, then 15 a character of "speed".
    EXPECT_FLOAT_EQ(speed->GetValueText()->GetX(), (55.5f + 10.0f + 75.0f) * kMenuPixel);
    EXPECT_STREQ(speed->GetValueText()->GetText(), "0");

    manager->Open("speed");
    manager->Update(0.02f);
    EXPECT_TRUE(speed->GetNameText()->IsVisible());
    EXPECT_EQ(speed->GetNameText()->GetColour(), qmTweakBase::kHighlightColour);
    EXPECT_EQ(a->GetNameText()->GetColour(), qmTweakBase::kNormalColour);
    EXPECT_EQ(root->GetNameText()->GetColour(), qmTweakBase::kNormalColour);
    EXPECT_EQ(speed->GetValueText()->GetColour(), 0xFFFFFFFFu);
}

TEST_F(TweakMenu, ScrollKeepsTheCursorInsideTheWindow)
{
    AddNumberedItems(40);
    // item30: 30 lines of 22 pixels before it, 660 > 550: scroll 110.
    manager->Open("item30");
    manager->Update(0.02f);
    EXPECT_FLOAT_EQ(manager->GetScroll(), 110.0f);
    EXPECT_FLOAT_EQ(manager->GetRoot()->GetNameText()->GetY(), (25.5f - 110.0f) * kMenuPixel);
    // Back up to item02 (44 pixels): the window follows.
    manager->Open("item02");
    manager->Update(0.02f);
    EXPECT_FLOAT_EQ(manager->GetScroll(), 44.0f);
    // item20 (440) still fits below 44 + 550: no scroll.
    manager->Open("item20");
    manager->Update(0.02f);
    EXPECT_FLOAT_EQ(manager->GetScroll(), 44.0f);
}
