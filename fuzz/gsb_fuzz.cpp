// Feeds arbitrary bytes to the game flow as its state table, as it reads
// "autoload:gamestates.gsb" (qmGameFlow::ValidateStateTable, then the load),
// and to the reader of bvgsb --list; the check and the reader must agree. A
// table that passes is loaded, and every state is read back through the game
// flow (record, name, hash, description, next state, tweak folder) and
// compared with the reader's; the listing is made from it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzEngine.h"
#include "base/qmHash.h"
#include "framework/qmGameFlow.h"
#include "framework/qmWorld.h"
#include "gsb/GsbWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto copy = bvfuzz::TakeInput(data, size);
    if (!copy)
        return 0;
    const u32 size32 = static_cast<u32>(size);
    const bool valid = qmGameFlow::ValidateStateTable(copy.get(), size32);

    std::vector<bvtools::GsbState> states;
    std::string error;
    BV_FUZZ_CHECK(bvtools::ReadGsb(copy.get(), size, &states, &error) == valid);
    if (!valid)
        return 0;

    qmGameFlow flow;
    BV_FUZZ_CHECK(flow.InitFromMemory(copy.get(), size32, nullptr));
    BV_FUZZ_CHECK(flow.GetGameStateCount() == states.size());
    for (u32 i = 0; i < flow.GetGameStateCount(); ++i) {
        const qmGameStateRecord record = flow.GetGameStateRecord(static_cast<s32>(i));
        const bvtools::GsbState& state = states[i];
        BV_FUZZ_CHECK(record.m_name && state.name == record.m_name);
        BV_FUZZ_CHECK(record.m_nameHash == qmHashNoCase(record.m_name, strlen(record.m_name), 123456789u));
        BV_FUZZ_CHECK(record.m_worldType == state.worldType && record.m_typeWord2 == state.word2);
        BV_FUZZ_CHECK(record.m_nextState == state.next);
        BV_FUZZ_CHECK(record.m_nextState == -1 || static_cast<u32>(record.m_nextState) < flow.GetGameStateCount());
        BV_FUZZ_CHECK(state.tweakFolder == flow.GetTweakFolderName(static_cast<s32>(i)));
        // The world part a world copies lies inside the file, and the
        // reader's description starts with it.
        BV_FUZZ_CHECK(state.description.size() >= qmWorld::kDescPartSize);
        BV_FUZZ_CHECK(memcmp(record.m_worldDesc, state.description.data(), qmWorld::kDescPartSize) == 0);
        const s32 found = flow.FindGameState(record.m_name);
        BV_FUZZ_CHECK(found >= 0 && found <= static_cast<s32>(i));
    }
    const std::string listing = bvtools::FormatGsbSource(states);
    BV_FUZZ_CHECK(!listing.empty());
    flow.Shutdown();
    return 0;
}
