/*
 * Checks the assert reports: the text written to the debug output, the record AssertRecorder
 * keeps, and that a failed assert macro returns so the code after it still runs.
 */
#include <gtest/gtest.h>

#include "base/qmAssert.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"

TEST(qmAssert, FileNameIsCutAtTheLastSeparator)
{
    struct Case {
        const char* file;
        const char* expected;
    } cases[] = {
        {"C:\\work\\engine\\qmHeap.cpp", "qmHeap.cpp"},
        {"/home/dev/engine/qmHeap.cpp", "qmHeap.cpp"},
        {"C:\\work/engine\\qmHeap.cpp", "engine\\qmHeap.cpp"},  // mixed: cut at the last '/'
        {"qmHeap.cpp", "qmHeap.cpp"},
    };
    for (const Case& c : cases) {
        DebugOutputCapture output;
        AssertRecorder recorder;
        qmAssertFailed("x != 0", c.file, 42);
        ASSERT_EQ(recorder.Count(), 1u);
        EXPECT_EQ(recorder.Reports()[0].file, c.expected) << c.file;
        EXPECT_EQ(output.Text(), std::string("Assert Failure! ") + c.expected + "(42)\n  x != 0\n");
    }
}

TEST(qmAssert, MessageReportCarriesHeaderAndFormattedMessage)
{
    DebugOutputCapture output;
    AssertRecorder recorder;
    qmAssertFailedMsg("m_stackPos > 0", "src/qmStack.h", 7, "qmStack::TakePop(ERROR) Stack is %s\n", "empty");
    ASSERT_EQ(recorder.Count(), 1u);
    EXPECT_TRUE(recorder.Reports()[0].hasMessage);
    EXPECT_EQ(recorder.Reports()[0].message, "qmStack::TakePop(ERROR) Stack is empty\n");
    // With a message, a blank line follows the expression and another follows the message.
    EXPECT_EQ(output.Text(), "Assert Failure! qmStack.h(7)\n  m_stackPos > 0\n\nqmStack::TakePop(ERROR) Stack is empty\n\n");
}

TEST(qmAssert, MacrosReportOnlyOnFailureAndContinue)
{
    DebugOutputCapture output;
    AssertRecorder recorder;
    int value = 3;
    QM_ASSERT(value == 3);
    QM_ASSERT_MSG(value == 3, "never %d", value);
    EXPECT_EQ(recorder.Count(), 0u);
    QM_ASSERT(value == 4);
    // QM_ASSERT_TEXT reports its second argument in place of the expression and formats the rest
    // as the message.
    QM_ASSERT_TEXT(value == 5, "alloc", "Thing::Do(ERROR) %d\n", value);
    ASSERT_EQ(recorder.Count(), 2u);
    EXPECT_EQ(recorder.Reports()[0].expression, "value == 4");
    EXPECT_FALSE(recorder.Reports()[0].hasMessage);
    EXPECT_EQ(recorder.Reports()[1].expression, "alloc");
    EXPECT_EQ(recorder.Reports()[1].message, "Thing::Do(ERROR) 3\n");
}

TEST(qmAssert, LongMessagesReachTheDebugOutputWhole)
{
    DebugOutputCapture output;
    AssertRecorder recorder;
    std::string longText(3000, 'a');
    qmAssertFailedMsg("false", "f.cpp", 1, "%s", longText.c_str());
    ASSERT_EQ(recorder.Count(), 1u);
    // The recorded message stops at 1023 characters, while the debug output receives all 3000.
    EXPECT_EQ(recorder.Reports()[0].message.size(), 1023u);  // the box buffer
    EXPECT_NE(output.Text().find(longText), std::string::npos);
}
