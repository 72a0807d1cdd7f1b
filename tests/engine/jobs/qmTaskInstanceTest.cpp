/*
 * Checks that a running task reads its own input and output pointers through the static accessors,
 * and that indices past the allowed count, slots allowed but never added, and calls made outside
 * any task all read as null. The second test checks that adding past the allowed count is reported
 * through AssertRecorder and dropped, and that asking for too many slots is capped. ReadSlots runs
 * as the task body and copies what it sees into g_seen, which the assertions read after Execute
 * returns.
 */
#include <gtest/gtest.h>

#include "jobs/qmTaskInstance.h"
#include "support/AssertRecorder.h"

namespace {

// Slots 0..2 hold inputs 0..2 and slots 3..5 hold outputs 0..2; every run of ReadSlots rewrites
// all six, so each check reads the values of the latest Execute.
void* g_seen[6];

// Reads inputs 0..2 and outputs 0..2 of the running task.
void ReadSlots()
{
    for (u32 i = 0; i < 3; ++i) {
        g_seen[i] = qmTaskInstance::GetInput(i);
        g_seen[3 + i] = qmTaskInstance::GetOutput(i);
    }
}

}  // namespace

TEST(qmTaskInstance, GetInputAndOutputSeeOnlyTheAllowedSlotsOfTheRunningTask)
{
    int a = 0, b = 0, c = 0;
    // Two inputs and one output allowed, so input index 2 and output indices 1 and 2 are past the
    // counts.
    qmTaskInstance task(&ReadSlots, 2, 1);
    task.AddInput(&a);
    task.AddInput(&b);
    task.AddOutput(&c);
    task.Execute();
    EXPECT_EQ(g_seen[0], &a);
    EXPECT_EQ(g_seen[1], &b);
    EXPECT_EQ(g_seen[2], nullptr);  // index == allowed number of inputs
    EXPECT_EQ(g_seen[3], &c);
    EXPECT_EQ(g_seen[4], nullptr);
    EXPECT_EQ(g_seen[5], nullptr);

    // Allowed but not added yet: null, never a stale pointer.
    qmTaskInstance partial(&ReadSlots, 3, 3);
    partial.AddInput(&a);
    partial.Execute();
    EXPECT_EQ(g_seen[0], &a);
    EXPECT_EQ(g_seen[1], nullptr);
    EXPECT_EQ(g_seen[3], nullptr);

    // Outside a task nothing is current.
    EXPECT_EQ(qmTaskInstance::GetCurrent(), nullptr);
    // Execute has returned, so no task is current and the static accessors have nothing to read
    // from.
    EXPECT_EQ(qmTaskInstance::GetInput(0), nullptr);
    EXPECT_EQ(qmTaskInstance::GetOutput(0), nullptr);
}

TEST(qmTaskInstance, AddingPastTheAllowedNumberIsReportedAndIgnored)
{
    AssertRecorder recorder;
    int a = 0, b = 0;
    // One input and no outputs allowed, so the second AddInput and the only AddOutput are each
    // over the limit: two reports.
    qmTaskInstance task(&ReadSlots, 1, 0);
    task.AddInput(&a);
    task.AddInput(&b);
    task.AddOutput(&b);
    ASSERT_EQ(recorder.Count(), 2u);
    EXPECT_EQ(recorder.Reports()[0].expression, "m_inputIdx < m_numInputs");
    EXPECT_EQ(recorder.Reports()[0].message,
              "qmTaskInstance::AddInput() failed, this task already has the maximum number of inputs.");
    EXPECT_EQ(recorder.Reports()[1].expression, "m_outputIdx < m_numOutputs");
    EXPECT_EQ(recorder.Reports()[1].message,
              "qmTaskInstance::AddOutput() failed, this task already has the maximum number of outputs.");
    task.Execute();
    // Only the first input was kept, and the rejected output leaves output 0 null.
    EXPECT_EQ(g_seen[0], &a);
    EXPECT_EQ(g_seen[3], nullptr);

    // More than eight slots asked for: reported, capped at eight.
    recorder.Clear();
    // Nine inputs and twenty outputs are both over the cap, so each adds one report.
    qmTaskInstance wide(&ReadSlots, 9, 20);
    EXPECT_EQ(recorder.Count(), 2u);
    EXPECT_EQ(wide.GetNumInputs(), qmTaskInstance::kMaxInputs);
    EXPECT_EQ(wide.GetNumOutputs(), qmTaskInstance::kMaxOutputs);
}
