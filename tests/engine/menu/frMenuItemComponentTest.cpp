// The menu item components: the navigator (focus order of signals, one move
// a frame, edges, fed by the input filter), toggles, the click dispatcher
// (order, its limit, ownership of its callbacks) and the menu button.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MenuTestSupport.h"
#include "input/qmControllerData.h"
#include "memory/qmMemory.h"
#include "menu/MenuButtonComponent.h"
#include "menu/frMenuClickDispatcher.h"
#include "menu/frMenuClickable.h"
#include "menu/frMenuInputFilter.h"
#include "menu/frMenuNavItem.h"
#include "menu/frMenuNavigator.h"
#include "menu/frMenuToggle.h"
#include "support/AssertRecorder.h"

namespace {

typedef std::vector<std::string> ItemLines;

// A 2 x 2 grid of items on their own entities, linked both ways:
//   A B
//   C D
// The navigator and the input filter sit on the menu entity.
struct NavGrid {
    enum { kUp = 0, kDown = 1, kLeft = 2, kRight = 3 };

    NavGrid()
    {
        menu.AddComponent(&filter, false);
        menu.AddComponent(&navigator, false);
        for (int i = 0; i < 4; ++i)
            owners[i].AddComponent(&items[i], false);
        Link(0, kRight, 1);
        Link(0, kDown, 2);
        Link(1, kDown, 3);
        Link(2, kRight, 3);
    }
    ~NavGrid()
    {
        for (int i = 0; i < 4; ++i)
            owners[i].RemoveComponent(&items[i]);
        menu.RemoveComponent(&navigator);
        menu.RemoveComponent(&filter);
    }
    void Link(int from, int direction, int to)
    {
        static const int kOpposite[4] = {kDown, kUp, kRight, kLeft};
        items[from].SetNeighbour(direction, &items[to]);
        items[to].SetNeighbour(kOpposite[direction], &items[from]);
    }
    char Name(const frMenuNavItem* item) const
    {
        for (int i = 0; i < 4; ++i)
            if (item == &items[i])
                return char('A' + i);
        return item ? '?' : '-';
    }
    char Focused() const { return Name(navigator.GetFocusedItem()); }

    frMenuInputFilter filter;
    frMenuNavigator navigator;
    frMenuNavItem items[4];
    MenuTestOwner menu;
    MenuTestOwner owners[4];
};

// Logs the focus signals of a grid: "A lost", "B gained", "changed A>B",
// "sender A>B", "owners A>B", "edge 3".
class FocusListener : public MenuSignalLog {
public:
    explicit FocusListener(NavGrid& grid) : m_grid(grid)
    {
        for (frMenuNavItem& item : grid.items) {
            item.m_gainedFocusSignal.Connect(this, &FocusListener::OnGained);
            item.m_lostFocusSignal.Connect(this, &FocusListener::OnLost);
        }
        grid.navigator.m_focusChangedSignal.Connect(this, &FocusListener::OnChanged);
        grid.navigator.m_focusChangedSenderSignal.Connect(this, &FocusListener::OnChangedBy);
        grid.navigator.m_focusChangeSignal.Connect(this, &FocusListener::OnOwners);
        grid.navigator.m_edgeSignal.Connect(this, &FocusListener::OnEdge);
    }
    void OnGained(frMenuNavItem* item)
    {
        Add(std::string(1, m_grid.Name(item)) + " gained" + (item->IsFocused() ? " (already flagged)" : ""));
    }
    void OnLost(frMenuNavItem* item) { Add(std::string(1, m_grid.Name(item)) + " lost"); }
    void OnChanged(frMenuNavItem* from, frMenuNavItem* to) { Add("changed " + Pair(from, to)); }
    void OnChangedBy(frMenuNavigator* sender, frMenuNavItem* from, frMenuNavItem* to)
    {
        Add(std::string(sender == &m_grid.navigator ? "sender " : "stranger ") + Pair(from, to));
    }
    void OnOwners(qmComponentContainer* from, qmComponentContainer* to) { Add("owners " + OwnerPair(from, to)); }
    void OnEdge(s32 direction) { Add("edge " + std::to_string(direction)); }

private:
    std::string Pair(frMenuNavItem* from, frMenuNavItem* to)
    {
        return std::string(1, m_grid.Name(from)) + ">" + m_grid.Name(to);
    }
    std::string OwnerPair(qmComponentContainer* from, qmComponentContainer* to)
    {
        auto name = [this](qmComponentContainer* owner) {
            for (int i = 0; i < 4; ++i)
                if (owner == &m_grid.owners[i])
                    return char('A' + i);
            return owner ? '?' : '-';
        };
        return std::string(1, name(from)) + ">" + name(to);
    }
    NavGrid& m_grid;
};

class frMenuItemComponentTest : public MenuComponentTest {};

}  // namespace

TEST_F(frMenuItemComponentTest, FocusChangesTellTheOldItemThenObserversThenTheNewItem)
{
    NavGrid grid;
    FocusListener log(grid);
    grid.navigator.SetFocus(&grid.items[0]);
    EXPECT_EQ(log.Take(), (ItemLines{"changed ->A", "sender ->A", "owners ->A", "A gained"}));
    EXPECT_TRUE(grid.items[0].IsFocused());

    grid.navigator.SetFocus(&grid.items[0]);
    EXPECT_TRUE(log.Take().empty());

    // By entity: the navigator finds the entity's item.
    grid.navigator.SetFocus(static_cast<qmComponentContainer*>(&grid.owners[3]));
    EXPECT_EQ(log.Take(), (ItemLines{"A lost", "changed A>D", "sender A>D", "owners A>D", "D gained"}));
    EXPECT_FALSE(grid.items[0].IsFocused());
    EXPECT_TRUE(grid.items[3].IsFocused());
    EXPECT_EQ(grid.navigator.GetFocus(), &grid.owners[3]);

    grid.navigator.SetFocus(nullptr);
    EXPECT_EQ(log.Take(), (ItemLines{"D lost", "changed D>-", "sender D>-", "owners D>-"}));
    EXPECT_FALSE(grid.items[3].IsFocused());
    EXPECT_EQ(grid.navigator.GetFocus(), nullptr);
}

// Directions move along the links, at most once between two updates.
TEST_F(frMenuItemComponentTest, NavigatorMovesOnceAFrame)
{
    struct Step {
        bool update;  // a frame passes before the direction
        s32 direction;
        char focusAfter;
        bool edge;
    };
    const Step steps[] = {
        {false, NavGrid::kRight, 'B', false},
        {false, NavGrid::kDown, 'B', false},  // second move of the frame: ignored
        {false, NavGrid::kLeft, 'B', false},
        {true, NavGrid::kDown, 'D', false},
        {true, NavGrid::kRight, 'D', true},  // no neighbour: the edge signal
        {false, NavGrid::kLeft, 'D', false},  // the edge counted as the move
        {true, NavGrid::kLeft, 'C', false},
        {true, NavGrid::kUp, 'A', false},
        {true, 7, 'A', false},  // no direction: reported, no move
        {false, NavGrid::kDown, 'C', false},
    };
    NavGrid grid;
    grid.navigator.SetFocus(&grid.items[0]);
    FocusListener log(grid);
    AssertRecorder asserts;
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
        SCOPED_TRACE(i);
        if (steps[i].update)
            grid.navigator.Update(0.016f);
        log.Take();
        grid.navigator.OnDirection(steps[i].direction);
        EXPECT_EQ(grid.Focused(), steps[i].focusAfter);
        const ItemLines lines = log.Take();
        EXPECT_EQ(!lines.empty() && lines[0] == "edge " + std::to_string(steps[i].direction), steps[i].edge);
    }
    EXPECT_EQ(asserts.Count(), 1u);

    // Allowed to move anyway, it moves on every direction.
    grid.navigator.SetMoveAnyway(true);
    grid.navigator.OnDirection(NavGrid::kRight);
    grid.navigator.OnDirection(NavGrid::kUp);
    EXPECT_EQ(grid.Focused(), 'B');

    // Disabled, or with nothing focused: no move and no edge.
    grid.navigator.SetEnabled(false);
    grid.navigator.OnDirection(NavGrid::kLeft);
    grid.navigator.OnDirection(NavGrid::kUp);
    EXPECT_EQ(grid.Focused(), 'B');
    grid.navigator.SetEnabled(true);
    grid.navigator.SetFocus(static_cast<frMenuNavItem*>(nullptr));
    log.Take();
    grid.navigator.OnDirection(NavGrid::kUp);
    EXPECT_TRUE(log.Take().empty());
}

// Through the input filter: two pad directions in one frame move once, and
// a held direction's repeats walk on, one item a frame.
TEST_F(frMenuItemComponentTest, NavigatorFollowsTheInputFilter)
{
    NavGrid grid;
    ASSERT_TRUE(grid.navigator.ConnectToInputFilter());
    ASSERT_TRUE(grid.navigator.ConnectToInputFilter());  // once is enough
    EXPECT_EQ(grid.filter.m_directionPressedSignal.GetConnectionCount(), 1);
    grid.navigator.SetFocus(&grid.items[0]);

    grid.filter.OnButtonPressed(QMBUTTON_DPAD_RIGHT);
    grid.filter.OnButtonPressed(QMBUTTON_DPAD_DOWN);
    EXPECT_EQ(grid.Focused(), 'B');
    grid.filter.OnButtonReleased(QMBUTTON_DPAD_RIGHT);

    // Down held: its repeat 0.5 s later moves on.
    grid.navigator.Update(0.25f);
    grid.filter.Update(0.25f);
    EXPECT_EQ(grid.Focused(), 'B');
    grid.navigator.Update(0.25f);
    grid.filter.Update(0.25f);
    EXPECT_EQ(grid.Focused(), 'D');

    // A navigator without a filter beside it connects nothing.
    frMenuNavigator alone;
    EXPECT_FALSE(alone.ConnectToInputFilter());
}

TEST_F(frMenuItemComponentTest, TogglesReportChangesOnly)
{
    // Each step acts on one toggle; the lines are what its signals carry:
    // the plain signal first, then the one with the sender.
    struct Step {
        const char* action;  // "set" or "invert"
        bool argument;
        ItemLines expected;
    };
    const Step steps[] = {
        {"set", false, {}},  // starts off: no change
        {"set", true, {"value 1", "sender 1"}},
        {"set", true, {}},
        {"invert", true, {}},  // inverting emits nothing
        {"set", false, {"value 1", "sender 1"}},  // stores off, reports on
        {"set", true, {"value 0", "sender 0"}},
        {"invert", false, {}},
        {"set", false, {"value 0", "sender 0"}},
    };
    frMenuToggle toggle;
    struct ToggleListener : MenuSignalLog {
        frMenuToggle* expectedSender = nullptr;
        void OnValue(bool v) { Add("value " + std::to_string(v)); }
        void OnSender(frMenuToggle* t, bool v) { Add(std::string(t == expectedSender ? "sender " : "other ") + std::to_string(v)); }
    } log;
    log.expectedSender = &toggle;
    toggle.m_changedSenderSignal.Connect(&log, &ToggleListener::OnSender);
    toggle.m_changedSignal.Connect(&log, &ToggleListener::OnValue);
    bool stored = false;
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
        SCOPED_TRACE(i);
        if (std::string(steps[i].action) == "set") {
            toggle.SetValue(steps[i].argument);
            stored = steps[i].argument;
        } else {
            toggle.SetInverted(steps[i].argument);
        }
        EXPECT_EQ(log.Take(), steps[i].expected);
        EXPECT_EQ(toggle.GetValue(), stored);
    }
}

namespace {

// Appends its name to a shared list when invoked; counts its deletions.
class NamedCallback : public frMenuClickCallback {
public:
    NamedCallback(std::vector<std::string>* calls, std::string name, int* deleted)
        : m_calls(calls), m_name(std::move(name)), m_deleted(deleted)
    {
    }
    ~NamedCallback() override { ++*m_deleted; }
    void Invoke() override { m_calls->push_back(m_name); }

private:
    std::vector<std::string>* m_calls;
    std::string m_name;
    int* m_deleted;
};

}  // namespace

TEST_F(frMenuItemComponentTest, ClickDispatcherRunsMatchingCallbacksInOrder)
{
    std::vector<std::string> calls;
    int deleted = 0;
    auto make = [&](const char* name) { return QM_NEW(s_miscHeap) NamedCallback(&calls, name, &deleted); };
    frMenuClickable play;
    frMenuClickable quit;
    {
        frMenuClickDispatcher dispatcher;
        EXPECT_TRUE(dispatcher.Register(&play, 0, make("play confirm")));
        EXPECT_TRUE(dispatcher.Register(&quit, 0, make("quit confirm")));
        EXPECT_TRUE(dispatcher.Register(&play, 2, make("play back")));
        EXPECT_TRUE(dispatcher.Register(&play, 0, make("play confirm sound")));
        // One connection per clickable, however many registrations.
        EXPECT_EQ(play.m_clickSignal.GetConnectionCount(), 1);

        struct Click {
            frMenuClickable* clickable;
            s32 id;
            std::vector<std::string> expected;
        };
        const Click clicks[] = {
            {&play, 0, {"play confirm", "play confirm sound"}},
            {&play, 2, {"play back"}},
            {&play, 1, {}},
            {&quit, 0, {"quit confirm"}},
            {&quit, 2, {}},
        };
        for (const Click& c : clicks) {
            calls.clear();
            c.clickable->Click(c.id);
            EXPECT_EQ(calls, c.expected);
        }
        EXPECT_EQ(deleted, 0);
    }
    // The dispatcher deleted its callbacks and left the clickables.
    EXPECT_EQ(deleted, 4);
    EXPECT_EQ(play.m_clickSignal.GetConnectionCount(), 0);
    calls.clear();
    play.Click(0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(frMenuItemComponentTest, ClickDispatcherHoldsTwentyRegistrations)
{
    std::vector<std::string> calls;
    int deleted = 0;
    auto make = [&](int n) { return QM_NEW(s_miscHeap) NamedCallback(&calls, std::to_string(n), &deleted); };
    frMenuClickable clickable;
    {
        AssertRecorder asserts;
        frMenuClickDispatcher dispatcher;
        for (int n = 0; n < 20; ++n)
            ASSERT_TRUE(dispatcher.Register(&clickable, n % 2, make(n)));
        EXPECT_EQ(asserts.Count(), 0u);

        // The 21st is refused with a report, and its callback deleted.
        EXPECT_FALSE(dispatcher.Register(&clickable, 0, make(20)));
        EXPECT_EQ(asserts.Count(), 1u);
        EXPECT_EQ(deleted, 1);
        EXPECT_EQ(dispatcher.GetRegistrationCount(), 20u);

        // So are a missing clickable or callback.
        EXPECT_FALSE(dispatcher.Register(nullptr, 0, make(21)));
        EXPECT_TRUE(asserts.Saw("pClickable"));
        EXPECT_FALSE(dispatcher.Register(&clickable, 0, nullptr));
        EXPECT_TRUE(asserts.Saw("pCallback"));
        EXPECT_EQ(deleted, 2);

        clickable.Click(1);
        EXPECT_EQ(calls, (std::vector<std::string>{"1", "3", "5", "7", "9", "11", "13", "15", "17", "19"}));
    }
    EXPECT_EQ(deleted, 22);
}

// A clickable that goes takes its registrations along (their callbacks
// deleted), making room; one that goes in the middle of its own click runs
// no more callbacks, and the running one is not deleted under itself.
TEST_F(frMenuItemComponentTest, ClickDispatcherForgetsClickablesThatGo)
{
    std::vector<std::string> calls;
    int deleted = 0;
    frMenuClickDispatcher dispatcher;
    frMenuClickable kept;
    dispatcher.Register(&kept, 0, QM_NEW(s_miscHeap) NamedCallback(&calls, "kept", &deleted));
    {
        frMenuClickable gone;
        for (int n = 0; n < 19; ++n)
            dispatcher.Register(&gone, 0, QM_NEW(s_miscHeap) NamedCallback(&calls, "gone", &deleted));
        EXPECT_EQ(dispatcher.GetRegistrationCount(), 20u);
    }
    EXPECT_EQ(dispatcher.GetRegistrationCount(), 1u);
    EXPECT_EQ(deleted, 19);

    // A callback that destroys the clickable it was clicked on.
    struct Closing : frMenuClickCallback {
        frMenuClickable** target;
        std::vector<std::string>* calls;
        void Invoke() override
        {
            calls->push_back("closing");
            QM_DELETE(*target);
            *target = nullptr;
        }
    };
    frMenuClickable* button = QM_NEW(s_miscHeap) frMenuClickable;
    Closing* closing = QM_NEW(s_miscHeap) Closing;
    closing->target = &button;
    closing->calls = &calls;
    dispatcher.Register(button, 1, closing);
    dispatcher.Register(button, 1, QM_NEW(s_miscHeap) NamedCallback(&calls, "after", &deleted));
    calls.clear();
    button->Click(1);
    EXPECT_EQ(calls, std::vector<std::string>{"closing"});
    EXPECT_EQ(button, nullptr);
    EXPECT_EQ(dispatcher.GetRegistrationCount(), 1u);
    EXPECT_EQ(deleted, 20);
    calls.clear();
    kept.Click(0);
    EXPECT_EQ(calls, std::vector<std::string>{"kept"});
}

TEST_F(frMenuItemComponentTest, MenuButtonFiresForItsMaskWhileEnabled)
{
    MenuButtonComponent back(1);
    EXPECT_EQ(back.GetSubId(), 1);
    EXPECT_TRUE(back.IsEnabled());
    struct PressCounter : MenuSignalLog {
        int presses = 0;
        void OnPressed() { ++presses; }
    } counter;
    back.m_pressedSignal.Connect(&counter, &PressCounter::OnPressed);

    // No mask yet: nothing.
    back.OnPress(QMBUTTON_CIRCLE);
    EXPECT_EQ(counter.presses, 0);

    back.SetButtonMask(32);  // Circle
    struct Case {
        s32 button;
        int presses;
    };
    const Case cases[] = {
        {QMBUTTON_CIRCLE, 1}, {QMBUTTON_CROSS, 0}, {QMBUTTON_DPAD_UP, 0},
        {QMBUTTON_START, 0},  {-1, 0},             {37, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        counter.presses = 0;
        back.OnPress(c.button);
        EXPECT_EQ(counter.presses, c.presses);
    }
    back.SetButtonMask((1u << QMBUTTON_START) | (1u << QMBUTTON_SELECT));
    counter.presses = 0;
    back.OnPress(QMBUTTON_START);
    back.OnPress(QMBUTTON_SELECT);
    back.OnPress(QMBUTTON_CIRCLE);
    EXPECT_EQ(counter.presses, 2);

    back.SetEnabled(false);
    back.OnPress(QMBUTTON_START);
    EXPECT_EQ(counter.presses, 2);
}
