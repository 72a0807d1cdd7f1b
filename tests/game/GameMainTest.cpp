#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/GameMain.h"
#include "base/qmCommandLine.h"
#include "framework/qmGameFlow.h"
#include "gsb/GsbWriter.h"
#include "containers/qmString.h"
#include "memory/qmHeap.h"
#include "memory/qmHeapManager.h"
#include "memory/qmMemory.h"
#include "signals/qmSignalAllocators.h"

namespace {

TEST(GameMain, HeapSetUpGivesStringsTheirHeapAndCarvesTheGameHeaps)
{
    qmMemory::Init();
    GameMain::SetUpHeaps();

    qmHeap* stringHeap = qmHeapManager::FindHeap("String heap");
    ASSERT_NE(stringHeap, nullptr);
    EXPECT_EQ(qmString::GetStringHeap(), stringHeap);
    qmString text("a string of the game");
    EXPECT_EQ(qmHeap::GetOwner(text.CStr()), stringHeap);

    // Every game heap lives inside the Miscellaneous heap.
    for (const char* name : {"String heap", "TransitionHeap", "Pause heap"}) {
        qmHeap* heap = qmHeapManager::FindHeap(name);
        ASSERT_NE(heap, nullptr) << name;
        EXPECT_TRUE(s_miscHeap->Contains(heap->GetStart())) << name;
        EXPECT_TRUE(s_miscHeap->Contains(heap->GetEnd() - 1)) << name;
        void* block = heap->Alloc(64);
        EXPECT_EQ(qmHeap::GetOwner(block), heap) << name;
        qmHeap::Free(block);
    }
    // Signals connect through the process-wide allocators from here on.
    EXPECT_TRUE(qmSignalAllocators::IsInstalled());

    text.Clear();
    qmString::SetStringHeap(nullptr);
}

// World types by what the game builds: 9 (qmBlankWorld) has a world,
// 0 (qmFlashWorld) has none yet; 2 (geWorld) reads 200 bytes of its
// description, and the table gives each state 64.
constexpr u16 kEnterable = 9;
constexpr u16 kNoWorld = 0;
constexpr u16 kLongDescription = 2;

struct FirstStateCase {
    const char* name;
    std::vector<std::pair<const char*, u16>> states;
    const char* commandLine;
    int expected;
};

TEST(GameMain, FirstGameStateIsTheNamedOrFirstOneAndTheBlankStateWhenThatCannotBeEntered)
{
    qmMemory::Init();
    const FirstStateCase cases[] = {
        {"first state", {{"Level", kEnterable}, {"BlankState", kEnterable}}, "", 0},
        {"named on the command line", {{"Level", kEnterable}, {"Other", kEnterable}}, "-gamestate other", 1},
        {"unknown name starts with the first", {{"Level", kEnterable}, {"Other", kEnterable}}, "-gamestate nope", 0},
        {"first has no world: blank state", {{"Movie", kNoWorld}, {"Level", kEnterable}, {"BlankState", kEnterable}},
         "", 2},
        {"named state has no world: blank state", {{"Level", kEnterable}, {"BlankState", kEnterable}, {"Movie", kNoWorld}},
         "-gamestate Movie", 1},
        {"no blank state to fall back on", {{"Movie", kNoWorld}, {"Level", kEnterable}}, "", -1},
        {"blank state without a world", {{"Movie", kNoWorld}, {"BlankState", kNoWorld}}, "", -1},
        {"level whose description ends the table too soon", {{"BlankState", kEnterable}, {"Level", kLongDescription}},
         "-gamestate Level", 0},
    };
    for (const FirstStateCase& c : cases) {
        std::vector<bvtools::GsbState> states;
        for (const auto& [name, type] : c.states) {
            bvtools::GsbState state;
            state.name = name;
            state.worldType = type;
            state.description.assign(64, 0);
            states.push_back(state);
        }
        std::vector<u8> table;
        std::string error;
        ASSERT_TRUE(bvtools::BuildGsb(states, &table, &error)) << c.name << ": " << error;
        qmGameFlow& flow = qmGameFlow::GetInstance();
        ASSERT_TRUE(flow.InitFromMemory(table.data(), static_cast<u32>(table.size()), GameMain::GetWorldFactoryTable()))
            << c.name;
        std::string line = c.commandLine;
        char* list[1] = {line.data()};
        qmCommandLine::Parse(1, list);
        EXPECT_EQ(GameMain::GetFirstGameState(), c.expected) << c.name;
        flow.Shutdown();
    }
}

}  // namespace
