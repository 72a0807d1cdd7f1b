// Menu flows: the order a flow's events reach its observers, the events 0
// to 5 the flow stack sends on push and pop, and the router fanning a
// master's transitions out to its children and waiting for all of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "MenuTestSupport.h"
#include "memory/qmMemory.h"
#include "menu/frMenuFlow.h"
#include "menu/frMenuFlowRouter.h"
#include "menu/frMenuFlowStack.h"
#include "support/AssertRecorder.h"

namespace {

typedef std::vector<std::string> FlowLines;

// Logs the events of named flows: "A event 0", "A done 0" from the (flow,
// code) signals, "code event 0", "code done 0" from the code signals.
class FlowListener : public MenuSignalLog {
public:
    using MenuSignalLog::MenuSignalLog;
    void Watch(frMenuFlow& flow, const std::string& name, bool codeSignalsToo = false)
    {
        m_names.push_back({&flow, name});
        flow.m_eventSignal.Connect(this, &FlowListener::OnEvent);
        flow.m_transitionFinishedSignal.Connect(this, &FlowListener::OnDone);
        if (codeSignalsToo) {
            flow.m_eventCodeSignal.Connect(this, &FlowListener::OnEventCode);
            flow.m_transitionFinishedCodeSignal.Connect(this, &FlowListener::OnDoneCode);
        }
    }
    void OnEvent(frMenuFlow* flow, s32 code) { Add(Name(flow) + " event " + std::to_string(code)); }
    void OnDone(frMenuFlow* flow, s32 code) { Add(Name(flow) + " done " + std::to_string(code)); }
    void OnEventCode(s32 code) { Add("code event " + std::to_string(code)); }
    void OnDoneCode(s32 code) { Add("code done " + std::to_string(code)); }

private:
    std::string Name(frMenuFlow* flow) const
    {
        for (const auto& named : m_names)
            if (named.first == flow)
                return named.second;
        return "?";
    }
    std::vector<std::pair<frMenuFlow*, std::string>> m_names;
};

class frMenuFlowTest : public MenuComponentTest {};

}  // namespace

TEST_F(frMenuFlowTest, FlowTellsSenderObserversBeforeCodeObservers)
{
    frMenuFlow flow;
    FlowListener codeFirst;  // connected to the code signal first, still heard second
    flow.m_eventCodeSignal.Connect(&codeFirst, &FlowListener::OnEventCode);
    FlowListener log(&codeFirst.Lines());
    log.Watch(flow, "F");
    flow.EmitEvent(3);
    flow.EmitTransitionFinished(3);
    EXPECT_EQ(codeFirst.Take(), (FlowLines{"F event 3", "code event 3", "F done 3"}));
}

TEST_F(frMenuFlowTest, StackSendsEventsZeroToFive)
{
    frMenuFlow a, b, c;
    FlowListener log;
    log.Watch(a, "A");
    log.Watch(b, "B");
    log.Watch(c, "C");
    frMenuFlowStack stack;
    EXPECT_EQ(stack.GetTop(), nullptr);
    AssertRecorder asserts;

    struct Step {
        const char* op;  // "push", "overlay" (push as overlay), "pop"
        frMenuFlow* flow;
        bool accepted;
        FlowLines events;
        frMenuFlow* top;
    };
    const Step steps[] = {
        {"pop", nullptr, false, {}, nullptr},  // nothing to pop
        {"push", &a, true, {"A event 0"}, &a},
        {"pop", nullptr, false, {}, &a},  // the bottom flow stays
        {"push", &b, true, {"A event 1", "B event 0"}, &b},
        {"overlay", &c, true, {"B event 4", "C event 0"}, &c},
        {"push", &a, false, {}, &c},  // already on the stack
        {"push", nullptr, false, {}, &c},
        {"pop", nullptr, true, {"C event 3", "B event 5"}, &b},
        {"pop", nullptr, true, {"B event 3", "A event 2"}, &a},
        {"overlay", &b, true, {"A event 4", "B event 0"}, &b},
        {"push", &c, true, {"B event 1", "C event 0"}, &c},
        {"pop", nullptr, true, {"C event 3", "B event 2"}, &b},  // C was no overlay
        {"pop", nullptr, true, {"B event 3", "A event 5"}, &a},  // B was one
    };
    size_t refused = 0;
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
        SCOPED_TRACE(i);
        const Step& s = steps[i];
        const std::string op = s.op;
        const bool accepted = op == "pop" ? stack.Pop() : stack.Push(s.flow, op == "overlay");
        EXPECT_EQ(accepted, s.accepted);
        EXPECT_EQ(log.Take(), s.events);
        EXPECT_EQ(stack.GetTop(), s.top);
        refused += s.accepted ? 0 : 1;
        EXPECT_EQ(asserts.Count(), refused);
    }
    EXPECT_TRUE(asserts.Saw("m_oStack.count() > 1"));
    EXPECT_TRUE(asserts.Saw("pFlow && ! IsFlowOnStack(pFlow)"));
    EXPECT_TRUE(stack.IsFlowOnStack(&a));
    EXPECT_FALSE(stack.IsFlowOnStack(&b));
    EXPECT_FALSE(stack.IsFlowOnStack(nullptr));
}

TEST_F(frMenuFlowTest, StackHoldsSixteenFlows)
{
    std::vector<frMenuFlow*> flows;
    for (int i = 0; i < 17; ++i)
        flows.push_back(QM_NEW(s_miscHeap) frMenuFlow());
    {
        frMenuFlowStack stack;
        AssertRecorder asserts;
        for (int i = 0; i < 16; ++i)
            EXPECT_TRUE(stack.Push(flows[i], i % 2 == 1));
        EXPECT_EQ(asserts.Count(), 0u);
        EXPECT_FALSE(stack.Push(flows[16], false));
        EXPECT_EQ(asserts.Count(), 1u);
        EXPECT_EQ(stack.GetTop(), flows[15]);
        EXPECT_EQ(stack.GetCount(), 16u);
        for (int i = 0; i < 15; ++i)
            EXPECT_TRUE(stack.Pop());
        EXPECT_EQ(stack.GetTop(), flows[0]);
    }
    for (frMenuFlow* flow : flows)
        QM_DELETE(flow);
}

namespace {

// A menu page: the master flow and the router on one entity, three child
// flows (the first added before the master is connected).
struct RoutedPage {
    RoutedPage()
    {
        page.AddComponent(&master, false);
        page.AddComponent(&router, false);
        EXPECT_TRUE(router.AddChildFlow(&children[0]));
        EXPECT_TRUE(router.ConnectMaster());
        EXPECT_TRUE(router.AddChildFlow(&children[1]));
        EXPECT_TRUE(router.AddChildFlow(&children[2]));
        EXPECT_FALSE(router.AddChildFlow(nullptr));
        log.Watch(master, "M");
        log.Watch(children[0], "c0");
        log.Watch(children[1], "c1");
        log.Watch(children[2], "c2");
    }
    ~RoutedPage()
    {
        page.RemoveComponent(&router);
        page.RemoveComponent(&master);
    }

    frMenuFlow master;
    frMenuFlow children[3];
    frMenuFlowRouter router;
    MenuTestOwner page;
    FlowListener log;
};

}  // namespace

// For each transition the router waits until every child has finished it,
// in any order, then the master reports it finished, once.
TEST_F(frMenuFlowTest, RouterWaitsForEveryChild)
{
    struct Case {
        s32 code;
        int order[3];  // the order the children finish in
    };
    const Case cases[] = {
        {0, {0, 1, 2}},
        {1, {2, 0, 1}},
        {2, {1, 2, 0}},
        {3, {2, 1, 0}},
    };
    RoutedPage p;
    EXPECT_EQ(p.router.GetMasterFlow(), &p.master);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string code = std::to_string(c.code);
        p.master.EmitEvent(c.code);
        EXPECT_EQ(p.log.Take(), (FlowLines{"M event " + code, "c0 event " + code, "c1 event " + code,
                                           "c2 event " + code}));
        EXPECT_EQ(p.router.GetOngoingTransition(), c.code);
        for (int k = 0; k < 3; ++k) {
            const int child = c.order[k];
            p.children[child].EmitTransitionFinished(c.code);
            // (The router heard the child before the log did.)
            FlowLines lines = p.log.Take();
            std::sort(lines.begin(), lines.end());
            FlowLines expected{"c" + std::to_string(child) + " done " + code};
            if (k == 2)
                expected.insert(expected.end(), "M done " + code);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(lines, expected);
            // A child finishing twice does not count twice.
            if (k == 0) {
                p.children[child].EmitTransitionFinished(c.code);
                p.log.Take();
                EXPECT_EQ(p.router.GetActiveChildCount(), 2u);
            }
        }
        EXPECT_EQ(p.router.GetOngoingTransition(), frMenu::eTransition_Invalid);
    }
}

// Overlay transitions reach the children but are not waited for; a master
// without children waits for nothing either.
TEST_F(frMenuFlowTest, RouterPassesOverlayTransitionsWithoutWaiting)
{
    AssertRecorder asserts;
    {
        RoutedPage p;
        for (s32 code : {4, 5}) {
            SCOPED_TRACE(code);
            const std::string text = std::to_string(code);
            p.master.EmitEvent(code);
            EXPECT_EQ(p.log.Take(), (FlowLines{"M event " + text, "c0 event " + text, "c1 event " + text,
                                               "c2 event " + text}));
            EXPECT_EQ(p.router.GetOngoingTransition(), frMenu::eTransition_Invalid);
            for (frMenuFlow& child : p.children)
                child.EmitTransitionFinished(code);
            FlowLines lines = p.log.Take();
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "M done " + text), 0);
        }
        // The next transition is waited for as usual.
        p.master.EmitEvent(0);
        p.log.Take();
        for (frMenuFlow& child : p.children)
            child.EmitTransitionFinished(0);
        FlowLines lines = p.log.Take();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "M done 0"), 1);
    }
    {
        frMenuFlow master;
        frMenuFlowRouter router;
        MenuTestOwner page;
        page.AddComponent(&master, false);
        page.AddComponent(&router, false);
        ASSERT_TRUE(router.ConnectMaster());
        FlowListener log;
        log.Watch(master, "M");
        master.EmitEvent(0);
        EXPECT_EQ(log.Take(), FlowLines{"M event 0"});
        EXPECT_EQ(router.GetOngoingTransition(), frMenu::eTransition_Invalid);
        page.RemoveComponent(&router);
        page.RemoveComponent(&master);
    }
    EXPECT_EQ(asserts.Count(), 0u);
}

// Misuse is reported and ignored: a second master, an event while a
// transition runs, a child finishing another transition, an event that is
// no transition.
TEST_F(frMenuFlowTest, RouterReportsMisuse)
{
    AssertRecorder asserts;
    RoutedPage p;
    EXPECT_FALSE(p.router.ConnectMaster());
    EXPECT_TRUE(asserts.Saw("! m_pMasterFlow"));
    EXPECT_FALSE(p.router.AddChildFlow(&p.children[1]));
    asserts.Clear();

    p.master.EmitEvent(1);
    p.log.Take();
    p.master.EmitEvent(2);
    EXPECT_TRUE(asserts.Saw("m_nOngoingTransition == frMenu::eTransition_Invalid"));
    EXPECT_TRUE(asserts.Saw("m_oActiveChildFlows.empty()"));
    EXPECT_EQ(p.router.GetOngoingTransition(), 1);
    asserts.Clear();

    p.children[0].EmitTransitionFinished(2);
    EXPECT_TRUE(asserts.Saw("nTransitionType == m_nOngoingTransition"));
    EXPECT_EQ(p.router.GetActiveChildCount(), 3u);
    p.log.Take();
    for (frMenuFlow& child : p.children)
        child.EmitTransitionFinished(1);
    FlowLines lines = p.log.Take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "M done 1"), 1);

    asserts.Clear();
    p.master.EmitEvent(9);
    EXPECT_EQ(asserts.Count(), 1u);
    EXPECT_EQ(p.router.GetOngoingTransition(), frMenu::eTransition_Invalid);
}

// Children and masters that go: a child destroyed while the router waits
// no longer holds the transition up; a destroyed master is let go.
TEST_F(frMenuFlowTest, RouterLetsGoOfFlowsThatGo)
{
    frMenuFlow master;
    frMenuFlow kept;
    frMenuFlowRouter router;
    MenuTestOwner page;
    page.AddComponent(&master, false);
    page.AddComponent(&router, false);
    ASSERT_TRUE(router.ConnectMaster());
    frMenuFlow* gone = QM_NEW(s_miscHeap) frMenuFlow();
    router.AddChildFlow(&kept);
    router.AddChildFlow(gone);
    FlowListener log;
    log.Watch(master, "M");

    master.EmitEvent(0);
    kept.EmitTransitionFinished(0);
    log.Take();
    QM_DELETE(gone);
    EXPECT_EQ(log.Take(), FlowLines{"M done 0"});
    EXPECT_EQ(router.GetChildCount(), 1u);

    // The next transition waits for the child that is left only.
    master.EmitEvent(3);
    kept.EmitTransitionFinished(3);
    EXPECT_EQ(log.Take(), (FlowLines{"M event 3", "M done 3"}));
    page.RemoveComponent(&router);
    page.RemoveComponent(&master);

    // A master destroyed in the middle of a transition.
    frMenuFlowRouter orphan;
    MenuTestOwner other;
    frMenuFlow* doomed = QM_NEW(s_miscHeap) frMenuFlow();
    other.AddComponent(doomed, false);
    other.AddComponent(&orphan, false);
    ASSERT_TRUE(orphan.ConnectMaster());
    orphan.AddChildFlow(&kept);
    doomed->EmitEvent(1);
    other.RemoveComponent(doomed);
    QM_DELETE(doomed);
    EXPECT_EQ(orphan.GetMasterFlow(), nullptr);
    EXPECT_EQ(orphan.GetOngoingTransition(), frMenu::eTransition_Invalid);
    kept.EmitTransitionFinished(1);
    other.RemoveComponent(&orphan);
}

TEST_F(frMenuFlowTest, RouterThatGoesTakesItsChildrenOffTheMaster)
{
    frMenuFlow master;
    frMenuFlow child;
    FlowListener log;
    log.Watch(master, "M");
    log.Watch(child, "child");
    MenuTestOwner page;
    page.AddComponent(&master, false);
    {
        frMenuFlowRouter router;
        page.AddComponent(&router, false);
        EXPECT_TRUE(router.ConnectMaster());
        router.AddChildFlow(&child);
        master.EmitEvent(2);
        EXPECT_EQ(log.Take(), (FlowLines{"M event 2", "child event 2"}));
        page.RemoveComponent(&router);
    }
    master.EmitEvent(3);
    EXPECT_EQ(log.Take(), FlowLines{"M event 3"});
    page.RemoveComponent(&master);
}

// The stack drives a routed page: the push reaches the children through the
// router, and the page reports its opening finished once they all have.
TEST_F(frMenuFlowTest, StackPushReachesRoutedChildren)
{
    RoutedPage p;
    frMenuFlowStack stack;
    stack.Push(&p.master, false);
    EXPECT_EQ(p.log.Take(), (FlowLines{"M event 0", "c0 event 0", "c1 event 0", "c2 event 0"}));
    p.children[0].EmitTransitionFinished(0);
    p.children[1].EmitTransitionFinished(0);
    EXPECT_EQ(p.log.Take(), (FlowLines{"c0 done 0", "c1 done 0"}));
    p.children[2].EmitTransitionFinished(0);
    FlowLines lines = p.log.Take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "M done 0"), 1);
}
