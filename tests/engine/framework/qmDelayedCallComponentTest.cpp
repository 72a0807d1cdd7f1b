/*
 * Checks how a qmDelayedCallComponent added to an entity after an frMenuFlow takes that flow as
 * its target. Once the flow emits an event, the component repeats its code on the flow's
 * transition-finished signal after the component's delay, counted in entity updates. The other
 * tests cover an entity with no flow, where the countdown stays at its constructed value, and a
 * flow removed and deleted while a code waits, which must clear the target. The fixture installs
 * the signal allocators on s_miscHeap before each test.
 */
#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"
#include "framework/qmDelayedCallComponent.h"
#include "menu/frMenuFlow.h"
#include "signals/qmSignalAllocators.h"

namespace {

// Records the flow's "transition finished" codes.
struct FinishedRecorder : qmSignalBase {
    void OnFinished(s32 code) { codes.push_back(code); }
    std::vector<s32> codes;
};

class qmDelayedCallComponentTest : public testing::Test {
protected:
    // ASSERT_TRUE ends the test here if the allocators cannot be installed, so no flow, component
    // or connection is made without them.
    void SetUp() override { ASSERT_TRUE(qmSignalAllocators::Install(s_miscHeap)); }
    FoundationFrame m_frame;
};

}  // namespace

TEST_F(qmDelayedCallComponentTest, RepeatsEachEventAsFinishedAfterItsDelayInUpdates)
{
    struct Case {
        s32 delay;
        std::vector<std::vector<s32>> afterUpdate;  // codes seen at once, then after each update
    } cases[] = {
        {0, {{4}, {4}, {4}}},
        {1, {{}, {4}, {4}}},
        {2, {{}, {}, {4}}},
    };
    // Delay 0 passes code 4 on during EmitEvent itself, delay 1 after the first update and delay 2
    // after the second. Every later snapshot still holds a single 4, so each event is repeated
    // only once.
    for (const Case& c : cases) {
        qmEntity page(nullptr, nullptr);
        frMenuFlow* flow = QM_NEW(s_miscHeap) frMenuFlow();
        page.AddComponent(flow, true);
        qmDelayedCallComponent* delayed = QM_NEW(s_miscHeap) qmDelayedCallComponent(c.delay);
        page.AddComponent(delayed, true);
        // The flow is already on the entity when the component is added, and the component must
        // report it as its target.
        EXPECT_EQ(delayed->GetTarget(), flow);
        FinishedRecorder recorder;
        flow->m_transitionFinishedCodeSignal.Connect(&recorder, &FinishedRecorder::OnFinished);

        flow->EmitEvent(4);
        EXPECT_EQ(recorder.codes, c.afterUpdate[0]) << "delay " << c.delay;
        for (size_t frame = 1; frame < c.afterUpdate.size(); ++frame) {
            page.Update(1.0f / 60.0f);
            EXPECT_EQ(recorder.codes, c.afterUpdate[frame]) << "delay " << c.delay << " update " << frame;
        }
    }
}

TEST_F(qmDelayedCallComponentTest, WithoutAFlowItStaysIdle)
{
    qmEntity page(nullptr, nullptr);
    qmDelayedCallComponent* delayed = QM_NEW(s_miscHeap) qmDelayedCallComponent(1);
    page.AddComponent(delayed, true);
    EXPECT_EQ(delayed->GetTarget(), nullptr);
    EXPECT_EQ(delayed->GetSignalRecordCount(), 0);
    delayed->OnEvent(3);  // nobody to pass it to
    page.Update(0.02f);
    EXPECT_EQ(delayed->GetCountdown(), 1);
}

TEST_F(qmDelayedCallComponentTest, AFlowDestroyedFirstLeavesNoTargetBehind)
{
    qmEntity page(nullptr, nullptr);
    frMenuFlow* flow = QM_NEW(s_miscHeap) frMenuFlow();
    page.AddComponent(flow, true);
    qmDelayedCallComponent* delayed = QM_NEW(s_miscHeap) qmDelayedCallComponent(1);
    page.AddComponent(delayed, true);
    flow->EmitEvent(2);
    // The flow leaves the entity while code 2 waits. Deleting it must leave the component with no
    // target and no signal records, and the next update then brings the countdown to 0.
    page.RemoveComponent(flow);
    QM_DELETE(flow);
    EXPECT_EQ(delayed->GetTarget(), nullptr);
    EXPECT_EQ(delayed->GetSignalRecordCount(), 0);
    page.Update(0.02f);  // the pending value has nowhere to go
    EXPECT_EQ(delayed->GetCountdown(), 0);
}
