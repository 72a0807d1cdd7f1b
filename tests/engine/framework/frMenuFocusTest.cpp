// The menu focus components: the input filter's actions reach only the
// focused item's frMenuFocusInput, the relay finds its siblings when it
// docks, and the focus memory keeps the last item it was told of.
#include <gtest/gtest.h>

#include <vector>

#include "FrameworkTestSupport.h"
#include "framework/qmEnvironment.h"
#include "menu/frMenuFocusInput.h"
#include "menu/frMenuFocusMemory.h"
#include "menu/frMenuFocusRelay.h"
#include "menu/frMenuInputFilter.h"
#include "menu/frMenuNavigator.h"
#include "signals/qmSignal1.h"
#include "signals/qmSignalAllocators.h"

namespace {

// Records every action an item's frMenuFocusInput passes on.
class FocusActionLog : public qmSignalBase {
public:
    struct Heard {
        frMenuFocusInput* sender;
        s32 value;
        bool operator==(const Heard& o) const { return sender == o.sender && value == o.value; }
    };
    void OnAction(frMenuFocusInput* sender, s32 value) { heard.push_back({sender, value}); }
    std::vector<Heard> heard;
};

// A menu (filter, navigator, then relay) and three items: A and B with a
// focus input each, C without.
struct FocusMenu {
    FocusMenu()
    {
        menu.AddComponent(&filter, false);
        menu.AddComponent(&navigator, false);
        menu.AddComponent(&relay, false);
        for (u32 i = 0; i < 3; ++i)
            items[i] = NewEntity(&log, i == 0 ? "A" : i == 1 ? "B" : "C", menu.GetRootEntity());
        items[0]->AddComponent(&inputA, false);
        items[1]->AddComponent(&inputB, false);
        inputA.m_actionSignal.Connect(&heard, &FocusActionLog::OnAction);
        inputB.m_actionSignal.Connect(&heard, &FocusActionLog::OnAction);
    }
    ~FocusMenu()
    {
        items[0]->RemoveComponent(&inputA);
        items[1]->RemoveComponent(&inputB);
        menu.RemoveComponent(&relay);
        menu.RemoveComponent(&navigator);
        menu.RemoveComponent(&filter);
    }

    CallLog log;
    FocusActionLog heard;
    frMenuFocusInput inputA;
    frMenuFocusInput inputB;
    frMenuInputFilter filter;
    frMenuNavigator navigator;
    frMenuFocusRelay relay;
    qmEnvironment menu;
    qmEntity* items[3] = {};
};

// Signals need their allocators; every connection made is gone afterwards.
class frMenuFocus : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qmSignalAllocators::Install(s_miscHeap));
        connectionsBefore = qmSignalAllocators::GetConnectionsInUse();
    }
    void TearDown() override { EXPECT_EQ(qmSignalAllocators::GetConnectionsInUse(), connectionsBefore); }
    u32 connectionsBefore = 0;
};

}  // namespace

TEST_F(frMenuFocus, ActionsReachOnlyTheFocusedItem)
{
    FocusMenu m;
    ASSERT_EQ(m.relay.GetInputFilter(), &m.filter);
    frMenuFocusInput* const a = &m.inputA;
    frMenuFocusInput* const b = &m.inputB;
    struct Step {
        s32 focus;  // item index, -1 = none
        s32 action;
        std::vector<FocusActionLog::Heard> expected;
    };
    const Step steps[] = {
        {0, 1, {{a, 1}}},
        {1, 2, {{b, 2}}},  // A no longer hears
        {2, 0, {}},        // C has no focus input: nobody
        {0, 2, {{a, 2}}},
        {0, 1, {{a, 1}}},  // focusing the same item again changes nothing
        {-1, 0, {}},
        {1, 0, {{b, 0}}},
    };
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
        SCOPED_TRACE(i);
        const Step& s = steps[i];
        m.navigator.SetFocus(s.focus < 0 ? nullptr : m.items[s.focus]);
        m.heard.heard.clear();
        m.filter.ReportAction(s.action);
        EXPECT_EQ(m.heard.heard, s.expected);
    }
    // At most one item is connected at any time.
    EXPECT_EQ(m.filter.m_actionSignal.GetConnectionCount(), 1);
}

TEST_F(frMenuFocus, RelayFindsItsSiblingsOnlyWhenItDocks)
{
    frMenuFocusInput input;
    FocusActionLog heard;
    input.m_actionSignal.Connect(&heard, &FocusActionLog::OnAction);
    CallLog log;
    qmEnvironment menu;
    qmEntity* item = NewEntity(&log, "item", menu.GetRootEntity());
    item->AddComponent(&input, false);

    // No filter: a focus change does nothing.
    {
        frMenuNavigator navigator;
        frMenuFocusRelay relay;
        menu.AddComponent(&navigator, false);
        menu.AddComponent(&relay, false);
        EXPECT_EQ(relay.GetInputFilter(), nullptr);
        navigator.SetFocus(item);
        EXPECT_EQ(input.m_actionSignal.GetConnectionCount(), 1);
        menu.RemoveComponent(&relay);
        menu.RemoveComponent(&navigator);
    }
    // The navigator added after the relay docked: its focus changes reach nobody.
    {
        frMenuInputFilter filter;
        frMenuFocusRelay relay;
        frMenuNavigator navigator;
        menu.AddComponent(&filter, false);
        menu.AddComponent(&relay, false);
        menu.AddComponent(&navigator, false);
        navigator.SetFocus(item);
        filter.ReportAction(1);
        EXPECT_TRUE(heard.heard.empty());
        EXPECT_EQ(navigator.m_focusChangeSignal.GetConnectionCount(), 0);
        menu.RemoveComponent(&navigator);
        menu.RemoveComponent(&relay);
        menu.RemoveComponent(&filter);
    }
    // A relay destroyed before its navigator leaves no connection behind.
    {
        frMenuInputFilter filter;
        frMenuNavigator navigator;
        menu.AddComponent(&filter, false);
        menu.AddComponent(&navigator, false);
        {
            frMenuFocusRelay relay;
            menu.AddComponent(&relay, false);
            EXPECT_EQ(navigator.m_focusChangeSignal.GetConnectionCount(), 1);
            menu.RemoveComponent(&relay);
        }
        EXPECT_EQ(navigator.m_focusChangeSignal.GetConnectionCount(), 0);
        navigator.SetFocus(item);
        filter.ReportAction(2);
        EXPECT_TRUE(heard.heard.empty());
        menu.RemoveComponent(&navigator);
        menu.RemoveComponent(&filter);
    }
    item->RemoveComponent(&input);
}

TEST_F(frMenuFocus, IdentitiesLookupAndMemory)
{
    frMenuFocusInput input;
    frMenuFocusMemory memory;
    frMenuFocusRelay relay;
    // The input and the memory match only their own identity; the relay has none.
    EXPECT_TRUE(input.IsType(frMenuFocusInput::GetStaticTypeId()));
    EXPECT_FALSE(input.IsType(frMenuFocusMemory::GetStaticTypeId()));
    EXPECT_FALSE(input.IsType(nullptr));
    EXPECT_TRUE(memory.IsType(frMenuFocusMemory::GetStaticTypeId()));
    EXPECT_FALSE(memory.IsType(frMenuFocusInput::GetStaticTypeId()));
    EXPECT_EQ(relay.GetTypeId(), nullptr);
    EXPECT_FALSE(relay.IsType(frMenuFocusInput::GetStaticTypeId()));

    CallLog log;
    qmEnvironment menu;
    qmEntity* with = NewEntity(&log, "with", menu.GetRootEntity());
    qmEntity* without = NewEntity(&log, "without", menu.GetRootEntity());
    with->AddComponent(&input, false);
    EXPECT_EQ(FindFocusInput(with), &input);
    EXPECT_EQ(FindFocusInput(without), nullptr);
    EXPECT_EQ(FindFocusInput(nullptr), nullptr);

    // The memory keeps the last item its focus signal named.
    qmSignal1<qmComponentContainer*> focusSignal;
    focusSignal.Connect(&memory, &frMenuFocusMemory::Remember);
    EXPECT_EQ(memory.GetRemembered(), nullptr);
    focusSignal.Emit(with);
    focusSignal.Emit(without);
    EXPECT_EQ(memory.GetRemembered(), without);
    with->RemoveComponent(&input);
}
