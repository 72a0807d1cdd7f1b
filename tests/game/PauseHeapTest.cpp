// PauseHeap: the heap it carves from the Miscellaneous heap, the reports of
// its misuse, and the debug id 4095 of the blocks made inside a render
// allocation bracket while it is the top of the heap stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/PauseHeap.h"
#include "memory/qmHeap.h"
#include "memory/qmHeapManager.h"
#include "memory/qmHeapStack.h"
#include "memory/qmMemory.h"
#include "support/AssertRecorder.h"

namespace {

// The debug id a block was made with.
u16 BlockDebugId(void* block) { return qmHeap::GetHeader(block)->m_debugID; }

// Sets up the pause heap and a heap stack (the test's own when there is
// none), and puts the debug id and the stack back afterwards.
class PauseHeapTest : public testing::Test {
protected:
    void SetUp() override
    {
        qmMemory::Init();
        m_savedDebugId = qmHeapManager::GetDebugId();
        if (!qmHeapStack::PeekSingleton())
            m_ownStack.emplace();
        m_stack = qmHeapStack::PeekSingleton();
        m_stackDepth = m_stack->GetSize();
        ASSERT_TRUE(PauseHeap::Init(PauseHeap::kDefaultSize));
    }

    void TearDown() override
    {
        while (m_stack->GetSize() > m_stackDepth)
            m_stack->Pop();
        if (PauseHeap::s_pHeap)
            PauseHeap::Shutdown();
        qmHeapManager::SetDebugId(m_savedDebugId);
        if (m_ownStack) {
            m_stack->Pop();  // the Miscellaneous heap its constructor pushed
            m_ownStack.reset();
        }
    }

    u16 m_savedDebugId = 0;
    std::optional<qmHeapStack> m_ownStack;
    qmHeapStack* m_stack = nullptr;
    u32 m_stackDepth = 0;
};

}  // namespace

TEST_F(PauseHeapTest, InitCarvesANamedAlignedBlockOfTheMiscellaneousHeapAndShutdownGivesItBack)
{
    ASSERT_NE(PauseHeap::s_pHeap, nullptr);
    ASSERT_NE(PauseHeap::s_pHeapBuffer, nullptr);
    EXPECT_STREQ(PauseHeap::s_pHeap->GetName(), "Pause heap");
    EXPECT_EQ(reinterpret_cast<uintptr_t>(PauseHeap::s_pHeapBuffer) % 1024, 0u);
    EXPECT_EQ(qmHeap::GetOwner(PauseHeap::s_pHeapBuffer), s_miscHeap);
    EXPECT_STREQ(qmHeap::GetHeader(PauseHeap::s_pHeapBuffer)->m_name, "Pause heap");
    EXPECT_GE(qmHeap::GetAllocSize(PauseHeap::s_pHeapBuffer), PauseHeap::kDefaultSize);
    EXPECT_TRUE(qmHeapManager::IsLiveHeap(PauseHeap::s_pHeap));

    // Its blocks lie inside the carved block.
    void* block = QM_ALLOC(PauseHeap::s_pHeap, 1000);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(static_cast<u8*>(block), static_cast<u8*>(PauseHeap::s_pHeapBuffer));
    EXPECT_LT(static_cast<u8*>(block), static_cast<u8*>(PauseHeap::s_pHeapBuffer) + PauseHeap::kDefaultSize);
    QM_FREE(block);

    qmHeap* heap = PauseHeap::s_pHeap;
    PauseHeap::Shutdown();
    EXPECT_EQ(PauseHeap::s_pHeap, nullptr);
    EXPECT_EQ(PauseHeap::s_pHeapBuffer, nullptr);
    EXPECT_FALSE(qmHeapManager::IsLiveHeap(heap));

    // Back to the Miscellaneous heap's fill of before, and ready again.
    const u32 before = s_miscHeap->GetAllocatedBytes();
    ASSERT_TRUE(PauseHeap::Init(PauseHeap::kDefaultSize));
    EXPECT_GT(s_miscHeap->GetAllocatedBytes(), before);
    PauseHeap::Shutdown();
    EXPECT_EQ(s_miscHeap->GetAllocatedBytes(), before);
}

TEST_F(PauseHeapTest, MisuseIsReportedAndChangesNothing)
{
    qmHeap* heap = PauseHeap::s_pHeap;
    void* buffer = PauseHeap::s_pHeapBuffer;
    struct MisuseCase {
        const char* name;
        void (*misuse)();
        const char* expression;
    };
    const MisuseCase cases[] = {
        {"a second Init", [] { EXPECT_FALSE(PauseHeap::Init(4096)); }, "! s_pHeapBuffer"},
        {"an End without a Begin", [] { PauseHeap::EndRenderAllocation(); }, "g_bRenderAllocationStarted"},
        {"a nested Begin",
         [] {
             PauseHeap::BeginRenderAllocation();
             PauseHeap::BeginRenderAllocation();
         },
         "! g_bRenderAllocationStarted"},
    };
    for (const MisuseCase& c : cases) {
        SCOPED_TRACE(c.name);
        AssertRecorder asserts;
        c.misuse();
        EXPECT_TRUE(asserts.Saw(c.expression));
        EXPECT_EQ(PauseHeap::s_pHeap, heap);
        EXPECT_EQ(PauseHeap::s_pHeapBuffer, buffer);
    }
    {
        AssertRecorder asserts;
        PauseHeap::EndRenderAllocation();  // closes the nested case's bracket
        EXPECT_EQ(asserts.Count(), 0u);
    }

    PauseHeap::Shutdown();
    AssertRecorder asserts;
    PauseHeap::Shutdown();
    EXPECT_TRUE(asserts.Saw("s_pHeapBuffer"));
    EXPECT_TRUE(asserts.Saw("s_pHeap"));
    asserts.Clear();
    const u16 id = qmHeapManager::GetDebugId();
    PauseHeap::BeginRenderAllocation();
    EXPECT_TRUE(asserts.Saw("s_pHeap"));
    EXPECT_FALSE(PauseHeap::g_bRenderAllocationStarted);
    EXPECT_EQ(qmHeapManager::GetDebugId(), id);
}

TEST_F(PauseHeapTest, BlocksInsideTheRenderBracketCarryDebugId4095WhileThePauseHeapIsOnTop)
{
    AssertRecorder asserts;
    qmHeapManager::SetDebugId(17);
    m_stack->Push(PauseHeap::s_pHeap);

    PauseHeap::BeginRenderAllocation();
    EXPECT_EQ(qmHeapManager::GetDebugId(), PauseHeap::kRenderDebugId);
    void* inside = QM_ALLOC(qmGetCurrentHeap(), 64);
    PauseHeap::EndRenderAllocation();
    EXPECT_EQ(qmHeapManager::GetDebugId(), 17);
    void* after = QM_ALLOC(qmGetCurrentHeap(), 64);
    ASSERT_NE(inside, nullptr);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(qmHeap::GetOwner(inside), PauseHeap::s_pHeap);
    EXPECT_EQ(BlockDebugId(inside), 4095);
    EXPECT_EQ(BlockDebugId(after), 17);
    QM_FREE(inside);
    QM_FREE(after);

    // Another heap on top: the bracket leaves the id alone.
    m_stack->Push(s_miscHeap);
    PauseHeap::BeginRenderAllocation();
    EXPECT_EQ(qmHeapManager::GetDebugId(), 17);
    PauseHeap::EndRenderAllocation();
    EXPECT_EQ(qmHeapManager::GetDebugId(), 17);
    m_stack->Pop();

    // The pause heap leaves the top inside the bracket: the id still comes
    // back at its end.
    PauseHeap::BeginRenderAllocation();
    m_stack->Push(s_miscHeap);
    PauseHeap::EndRenderAllocation();
    EXPECT_EQ(qmHeapManager::GetDebugId(), 17);
    m_stack->Pop();
    EXPECT_EQ(asserts.Count(), 0u);
}
