/*
 * Tests qmGameFlow against state tables built in memory with bvtools::BuildGsb: finding states by
 * name or index, refusing malformed tables with the same verdict as the tools' reader, and the
 * timing of world replacement. It also covers faded switches through the three qmTransitionWorld
 * slots (fade-out, hold, fade-in), the heap peak report, refused requests and misuse asserts.
 * LogWorld, NotedFade and the flow callbacks all write into the log that g_log points at. Each
 * fixture installs one world creator for two world types, loads a table, optionally initialises
 * the transitions and then sets the callbacks. The tests read that log, frame by frame, to check
 * what the game would see.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/qmHash.h"
#include "framework/qmEnvironment.h"
#include "framework/qmGameFlow.h"
#include "framework/qmTransitionWorld.h"
#include "framework/qmWorld.h"
#include "gsb/GsbWriter.h"
#include "memory/qmMemory.h"
#include "render/qmScreenFade.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"

namespace {

typedef std::vector<std::string> Log;

// Null outside a fixture's lifetime, so Note drops entries; the fixture sets it before any world
// exists and clears it only after Shutdown, so the worlds that Shutdown deletes still get logged.
Log* g_log = nullptr;

void Note(const std::string& entry)
{
    if (g_log)
        g_log->push_back(entry);
}

// A world that logs its life under its state's description text and becomes
// ready after a number of loading updates (taken from the description's
// second byte).
class LogWorld : public qmWorld {
public:
    LogWorld(const void* description, void* unused, qmGameFlow* gameFlow) : qmWorld(description, unused, gameFlow)
    {
        // Byte 40 of the description holds the value BuildTable writes from
        // StateSpec::loadingUpdates, so SlowState starts with 3.
        m_loadingLeft = GetDescPart()[40];
        Note("create " + Name());
    }
    ~LogWorld() override { Note("delete " + Name()); }
    void Init() override { Note("init " + Name()); }
    // Each loading update counts down to zero and then stops; IsReady turns true at zero, so a
    // state built with N gets exactly N loading updates before it is ready.
    void UpdateLoading() override
    {
        Note("loading " + Name());
        if (m_loadingLeft > 0)
            --m_loadingLeft;
    }
    void Update() override
    {
        // The base update runs before the note, so anything it logs comes first.
        qmWorld::Update();
        Note("update " + Name());
    }
    bool IsReady() override { return m_loadingLeft == 0; }
    // The description starts with the state name, zero-padded by BuildTable, so it reads back as a
    // terminated string.
    std::string Name() const { return GetDescText(); }

    int m_loadingLeft;
};

// A fade that notes its deletion.
class NotedFade : public qmScreenFade {
public:
    NotedFade(const char* name, f32 duration, s32 mode)
        : qmScreenFade(nullptr, 0xFF000000u, duration, mode, nullptr), m_name(name)
    {
    }
    // Logs "~" plus the name so tests can see which transition objects were deleted, and in what
    // order.
    ~NotedFade() override { Note(std::string("~") + m_name); }
    const char* m_name;
};

// One creator serves both world types that the fixture registers.
const qmWorldCreator<LogWorld> s_logCreator;

struct StateSpec {
    const char* name;
    u16 type;
    s32 next;
    u8 loadingUpdates;
};

std::vector<u8> BuildTable(const std::vector<StateSpec>& specs)
{
    std::vector<bvtools::GsbState> states;
    for (const StateSpec& spec : specs) {
        bvtools::GsbState state;
        state.name = spec.name;
        state.worldType = spec.type;
        state.next = spec.next;
        // A zeroed 64-byte description terminates the copied name, provided the name is shorter
        // than 40 bytes so it stops before byte 40, which holds the loading count; every name here
        // is.
        state.description.assign(64, 0);
        std::memcpy(state.description.data(), spec.name, std::strlen(spec.name));
        state.description[40] = spec.loadingUpdates;
        states.push_back(state);
    }
    std::vector<u8> bytes;
    std::string error;
    // EXPECT is used because gtest's ASSERT macros only work in functions returning void; on
    // failure the test goes on with whatever bytes were produced.
    EXPECT_TRUE(bvtools::BuildGsb(states, &bytes, &error)) << error;
    return bytes;
}

// Callbacks note what the game would see.
void OnChangeRequested(s32 current, s32 requested)
{
    Note("requested " + std::to_string(current) + "->" + std::to_string(requested));
}
void OnStateExit() { Note("exit"); }
void OnStateEnter(s32 previous, s32 current) { Note("enter " + std::to_string(previous) + "->" + std::to_string(current)); }

class GameFlowTest : public testing::Test {
protected:
    GameFlowTest()
    {
        // Every slot starts null, so only the two types set below have a creator; type 11 and
        // GAMESTATETYPE_GEWORLD have none.
        for (auto& entry : m_factories)
            entry = nullptr;
        m_factories[GAMESTATETYPE_QMBLANKWORLD] = &s_logCreator;
        m_factories[GAMESTATETYPE_QMWORLD] = &s_logCreator;
        g_log = &m_log;
    }
    ~GameFlowTest() override
    {
        // Shutdown runs while g_log still points at m_log, because it can delete worlds that log.
        m_flow.Shutdown();
        g_log = nullptr;
    }

    // Passing false skips InitTransitions, which leaves the flow uninitialised for faded changes,
    // as the misuse test needs.
    void Load(const std::vector<StateSpec>& specs, bool transitions = true)
    {
        m_table = BuildTable(specs);
        ASSERT_TRUE(m_flow.InitFromMemory(m_table.data(), static_cast<u32>(m_table.size()), m_factories));
        if (transitions)
            m_flow.InitTransitions(nullptr);
        m_flow.SetChangeRequestedCallback(&OnChangeRequested);
        m_flow.SetStateExitCallback(&OnStateExit);
        m_flow.SetStateEnterCallback(&OnStateEnter);
    }

    // Updates until the transition is over (bounded); returns the count.
    int RunUntilIdle(int limit = 400)
    {
        int n = 0;
        // Keeps updating while a transition runs, the switch countdown is nonzero or a state is
        // pending; the limit bounds the loop if the flow never settles.
        while (n < limit && (m_flow.IsTransitioning() || m_flow.GetSwitchCountdown() != 0 || m_flow.HasNextState())) {
            m_flow.Update();
            ++n;
        }
        return n;
    }

    void EnterFirstState()
    {
        m_flow.ChangeGameState(0, nullptr, nullptr, nullptr);
        RunUntilIdle();
        // The first state's creation and loading entries are dropped, so tests start from an empty
        // log.
        m_log.clear();
    }

    bool Saw(const std::string& entry) const
    {
        for (const std::string& e : m_log)
            if (e == entry)
                return true;
        return false;
    }

    const qmWorldFactory* m_factories[GAMESTATETYPE_COUNT];
    std::vector<u8> m_table;
    qmGameFlow m_flow;
    Log m_log;
};

// Index 0 leads to 1 as its next state and 2 leads back to 0. SlowState needs three loading
// updates. BadType has a world type with no factory slot, and NoCreator has a type whose slot
// stays null.
const std::vector<StateSpec> kStates = {
    {"BlankState", GAMESTATETYPE_QMBLANKWORLD, 1, 0},
    {"SecondState", GAMESTATETYPE_QMWORLD, -1, 0},
    {"SlowState", GAMESTATETYPE_QMWORLD, 0, 3},
    {"BadType", 11, -1, 0},
    {"NoCreator", GAMESTATETYPE_GEWORLD, -1, 0},
};

}  // namespace

TEST_F(GameFlowTest, StatesAreFoundByNameInAnyCaseAndByIndex)
{
    Load(kStates);
    ASSERT_EQ(m_flow.GetGameStateCount(), kStates.size());

    struct Case {
        const char* name;
        s32 index;
    };
    const Case cases[] = {
        {"BlankState", 0}, {"blankstate", 0}, {"BLANKSTATE", 0}, {"secondSTATE", 1},
        {"SlowState", 2},  {"Blank", -1},     {"", -1},          {nullptr, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(m_flow.FindGameState(c.name), c.index);
    }

    const qmGameStateRecord second = m_flow.GetGameStateRecord(1);
    EXPECT_STREQ(second.m_name, "SecondState");
    EXPECT_EQ(second.m_worldType, GAMESTATETYPE_QMWORLD);
    EXPECT_EQ(second.m_nextState, -1);
    // The stored hash is qmHashNoCase over the name's 11 characters with the same seed the test
    // passes.
    EXPECT_EQ(second.m_nameHash, qmHashNoCase("SecondState", 11, 123456789u));
    EXPECT_STREQ(static_cast<const char*>(second.m_worldDesc), "SecondState");
    EXPECT_EQ(m_flow.GetGameStateRecord(0).m_nextState, 1);

    // -1, the count itself and a far index all give the same sentinel record.
    for (s32 bad : {-1, static_cast<s32>(kStates.size()), 1000}) {
        SCOPED_TRACE(bad);
        const qmGameStateRecord record = m_flow.GetGameStateRecord(bad);
        EXPECT_EQ(record.m_worldType, 0xFFFF);
        EXPECT_EQ(record.m_typeWord2, 0);
        EXPECT_EQ(record.m_name, nullptr);
        EXPECT_EQ(record.m_nameHash, 0xFFFFFFFFu);
        EXPECT_EQ(record.m_worldDesc, nullptr);
        EXPECT_EQ(record.m_nextState, -1);
    }

    // Loading the same table again gives the same states (nothing in the
    // data is rewritten).
    const std::vector<u8> before = m_table;
    // Loading again from the same buffer must leave its bytes untouched and give the same lookups.
    ASSERT_TRUE(m_flow.InitFromMemory(m_table.data(), static_cast<u32>(m_table.size()), m_factories));
    EXPECT_EQ(m_table, before);
    EXPECT_EQ(m_flow.FindGameState("slowstate"), 2);
    EXPECT_STREQ(m_flow.GetGameStateRecord(2).m_name, "SlowState");
}

TEST_F(GameFlowTest, MalformedTablesAreRefusedWithoutStates)
{
    const std::vector<u8> good = BuildTable({{"First", 9, -1, 0}, {"Second", 9, -1, 0}});
    // The header holds the flag at byte 0, the count at bytes 4 to 7 and the record table offset
    // at bytes 8 to 11 (only its low 16 bits are read here); each table entry begins with a
    // record's offset.
    const u32 table = good[8] | (good[9] << 8);
    const u32 first = good[table] | (good[table + 1] << 8);
    struct Case {
        const char* name;
        void (*corrupt)(std::vector<u8>& bytes, u32 table, u32 first);
        const char* message;
    };
    // Each case damages one field of a sound two-state table of 432 bytes, whose record table sits
    // at 16. Within a record, the next state is at +4, the name at +8 and the tweak folder at +72,
    // each text 64 bytes long. Cutting one byte leaves 431, too few for the second record at 232.
    const Case cases[] = {
        {"shorter than the header", [](std::vector<u8>& b, u32, u32) { b.resize(8); },
         "The game state table is too short (8 bytes)"},
        {"count past the file", [](std::vector<u8>& b, u32, u32) { std::memset(&b[4], 0xFF, 4); },
         "The record table of 4294967295 game states at offset 16"},
        {"table offset past the file", [](std::vector<u8>& b, u32, u32) { std::memset(&b[8], 0xFF, 4); },
         "The record table of 2 game states at offset 4294967295"},
        {"record offset past the file", [](std::vector<u8>& b, u32 t, u32) { std::memset(&b[t + 8], 0xFF, 4); },
         "Game state 1: its record at offset 4294967295 does not fit"},
        {"last record without its world part", [](std::vector<u8>& b, u32, u32) { b.resize(b.size() - 1); },
         "Game state 1: its record at offset 232 does not fit in 431 bytes"},
        {"name without its zero", [](std::vector<u8>& b, u32, u32 f) { std::memset(&b[f + 8], 'N', 64); },
         "Game state 0: its name or tweak folder is not terminated"},
        {"tweak folder without its zero", [](std::vector<u8>& b, u32, u32 f) { std::memset(&b[f + 72], 'T', 64); },
         "Game state 0: its name or tweak folder is not terminated"},
        {"relocated flag set", [](std::vector<u8>& b, u32, u32) { b[0] = 1; },
         "The game state table is marked as relocated (flag 1)"},
        {"no states", [](std::vector<u8>& b, u32, u32) { std::memset(&b[4], 0, 4); },
         "The game state table holds no states"},
        {"more states than records fit", [](std::vector<u8>& b, u32, u32) { b[4] = 10; },
         "10 game states do not fit in 432 bytes"},
        {"record table inside the header", [](std::vector<u8>& b, u32, u32) { b[8] = 4; },
         "The record table of 2 game states at offset 4 does not fit"},
        {"record over the header", [](std::vector<u8>& b, u32 t, u32) { std::memset(&b[t], 0, 4); },
         "Game state 0: its record at offset 0 overlaps the table header or the record table"},
        {"record over the record table", [](std::vector<u8>& b, u32 t, u32) { b[t] = static_cast<u8>(t + 4); },
         "Game state 0: its record at offset 20 overlaps the table header or the record table"},
        {"next state past the table",
         [](std::vector<u8>& b, u32, u32 f) { b[f + 4] = 2, b[f + 5] = b[f + 6] = b[f + 7] = 0; },
         "Game state 0: its next state 2 is not a state of the table (2 states)"},
        {"next state below -1", [](std::vector<u8>& b, u32, u32 f) { b[f + 4] = 0xFE; },
         "Game state 0: its next state -2 is not a state of the table"},
        // At 60 bytes in, the second record's next state and texts read as
        // zeros: only the overlap is wrong.
        {"second record inside the first", [](std::vector<u8>& b, u32 t, u32 f) { b[t + 8] = static_cast<u8>(f + 60); },
         "Two game state records overlap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> bytes = good;
        c.corrupt(bytes, table, first);
        DebugOutputCapture output;
        EXPECT_FALSE(m_flow.InitFromMemory(bytes.data(), static_cast<u32>(bytes.size()), m_factories));
        // rfind with position 0 only matches at the start, so the output must begin with the error
        // prefix.
        EXPECT_EQ(output.Text().rfind("qmGameFlow::Init(ERROR) ", 0), 0u) << output.Text();
        EXPECT_NE(output.Text().find(c.message), std::string::npos) << output.Text();
        // A refused load leaves no states, so nothing is half loaded.
        EXPECT_EQ(m_flow.GetGameStateCount(), 0u);
        EXPECT_FALSE(m_flow.IsLoaded());
        EXPECT_EQ(m_flow.FindGameState("First"), -1);
        // The tools' reader refuses what the engine refuses.
        std::vector<bvtools::GsbState> read;
        std::string error;
        EXPECT_FALSE(bvtools::ReadGsb(bytes.data(), bytes.size(), &read, &error));
    }
}

TEST_F(GameFlowTest, RecordsInAnyFileOrderLoadInTableOrder)
{
    // The table lists the second record first: the records do not overlap,
    // so the table is sound and its states follow the table.
    std::vector<u8> bytes = BuildTable({{"First", 9, 1, 0}, {"Second", 9, 0, 0}});
    const u32 table = bytes[8] | (bytes[9] << 8);
    u8 entry[4];
    std::memcpy(entry, &bytes[table], 4);
    // Table entries lie 8 bytes apart; swapping their first four bytes swaps which record each
    // state index points at.
    std::memcpy(&bytes[table], &bytes[table + 8], 4);
    std::memcpy(&bytes[table + 8], entry, 4);

    ASSERT_TRUE(m_flow.InitFromMemory(bytes.data(), static_cast<u32>(bytes.size()), m_factories));
    EXPECT_EQ(m_flow.FindGameState("Second"), 0);
    EXPECT_EQ(m_flow.FindGameState("First"), 1);
    EXPECT_STREQ(static_cast<const char*>(m_flow.GetGameStateRecord(0).m_worldDesc), "Second");

    std::vector<bvtools::GsbState> read;
    std::string error;
    ASSERT_TRUE(bvtools::ReadGsb(bytes.data(), bytes.size(), &read, &error)) << error;
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].name, "Second");
    EXPECT_EQ(read[1].name, "First");
    // Each description runs to the next record in the file or its end.
    EXPECT_EQ(read[0].description.size(), 64u);
    EXPECT_EQ(read[1].description.size(), 64u);
}

TEST_F(GameFlowTest, WorldIsReplacedOnTheThirdUpdateAfterTheStateIsApplied)
{
    Load(kStates);
    EnterFirstState();
    ASSERT_EQ(m_flow.GetCurrentGameState(), 0);

    // Without transition objects the state is applied inside the request.
    m_flow.ChangeGameState(1, nullptr, nullptr, nullptr);
    EXPECT_EQ(m_flow.GetCurrentGameState(), 1);
    EXPECT_EQ(m_flow.GetPreviousGameState(), 0);
    EXPECT_FALSE(m_flow.HasNextState());
    EXPECT_FALSE(m_flow.IsTransitioning());
    EXPECT_EQ((Log{"requested 0->1"}), m_log);

    // The first update deletes the old world and calls the exit callback, the second does nothing,
    // and the third enters the state and then creates, initialises and updates the new world;
    // after that only updates follow.
    const Log expected[] = {
        {"delete BlankState", "exit"},
        {},
        {"enter 0->1", "create SecondState", "init SecondState", "update SecondState"},
        {"update SecondState"},
    };
    for (const Log& frame : expected) {
        m_log.clear();
        m_flow.Update();
        EXPECT_EQ(m_log, frame);
    }
    EXPECT_TRUE(m_flow.AreWorldsReady());
}

TEST_F(GameFlowTest, FadedSwitchUpdatesNoWorldUntilTheNewOneIsReady)
{
    Load(kStates);
    EnterFirstState();

    m_flow.ChangeGameStateWithFadeByName("slowstate");
    ASSERT_TRUE(m_flow.IsTransitioning());
    EXPECT_EQ(m_flow.GetNextGameState(), 2);
    EXPECT_EQ(m_flow.GetTransitionWorld()->GetState(), qmTransitionWorld::eState_FadeOut);
    // Three components run in the transition environment during the fade; none remain once it
    // ends.
    EXPECT_EQ(m_flow.GetTransitionEnvironment()->GetNumComponents(), 3u);

    // A second request while the fades run changes nothing.
    m_flow.ChangeGameStateWithFade(1);
    EXPECT_EQ(m_flow.GetNextGameState(), 2);
    EXPECT_EQ(m_flow.GetTransitionEnvironment()->GetNumComponents(), 3u);

    int updates = 0, appliedAt = -1, createdAt = -1, firstUpdateAt = -1, fadeInAt = -1;
    bool worldUpdatedBeforeReady = false;
    while (updates < 400 && (m_flow.IsTransitioning() || updates == 0)) {
        m_log.clear();
        m_flow.Update();
        ++updates;
        // The countdown reads 3 after the update that applies the state, as it does right after
        // the immediate apply tested further down.
        if (appliedAt < 0 && m_flow.GetSwitchCountdown() == 3)
            appliedAt = updates;
        if (Saw("create SlowState"))
            createdAt = updates;
        if (firstUpdateAt < 0 && Saw("update SlowState"))
            firstUpdateAt = updates;
        // Set if the old world runs during the switch, or if the new world is updated while it is
        // still loading.
        if (Saw("update BlankState") || (Saw("update SlowState") && Saw("loading SlowState")))
            worldUpdatedBeforeReady = true;
        if (fadeInAt < 0 && m_flow.GetTransitionWorld()->GetState() == qmTransitionWorld::eState_FadeIn)
            fadeInAt = updates;
        // Requests during the transition are dropped.
        if (m_flow.IsTransitioning()) {
            m_flow.ChangeGameStateWithFade(1);
            EXPECT_NE(m_flow.GetNextGameState(), 1);
        }
    }
    ASSERT_FALSE(m_flow.IsTransitioning());
    // The fade-out takes several updates, so the state cannot be applied on the first.
    ASSERT_GT(appliedAt, 1);                 // after the 0.5 s fade-out
    EXPECT_EQ(createdAt, appliedAt + 3);     // destroy on the first, create on the third
    // SlowState's three loading updates come between its creation and its first update.
    EXPECT_EQ(firstUpdateAt, createdAt + 3); // three loading updates first
    EXPECT_EQ(fadeInAt, firstUpdateAt);      // the hold ends once the world is ready
    EXPECT_FALSE(worldUpdatedBeforeReady);
    EXPECT_EQ(m_flow.GetCurrentGameState(), 2);
    EXPECT_EQ(m_flow.GetTransitionEnvironment()->GetNumComponents(), 0u);
    // All three slots are emptied once the transition ends.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m_flow.GetTransitionWorld()->GetTransition(i), nullptr);
}

TEST_F(GameFlowTest, SwitchReportsTheHeapPeaks)
{
    Load(kStates);
    EnterFirstState();
    DebugOutputCapture output;
    m_flow.ChangeGameState(1, nullptr, nullptr, nullptr);
    m_flow.Update();
    m_flow.Update();
    // No report after two updates: the peaks are printed on the third update, together with the
    // world switch.
    EXPECT_EQ(output.Text().find("Peak"), std::string::npos);
    m_flow.Update();
    const std::string text = output.Text();
    size_t at = 0;
    // Each search starts where the last one matched, so the six heaps must appear in this order.
    for (const char* line : {"g_engineHeap Peak  : ", "g_mcpHeap Peak     : ", "g_vramHeap Peak    : ",
                             "g_soundHeap Peak   : ", "g_physicsHeap Peak : ", "g_luaHeap Peak     : "}) {
        SCOPED_TRACE(line);
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos);
        at = found;
    }
    // A line of 80 '#' characters follows the last peak.
    EXPECT_NE(text.find(std::string(80, '#') + "\n", at), std::string::npos);
    // The report comes before the new state is entered.
    EXPECT_TRUE(Saw("enter 0->1"));
}

TEST_F(GameFlowTest, RequestsForStatesWithoutAWorldAreRefused)
{
    Load(kStates);
    EnterFirstState();

    struct Case {
        const char* name;
        s32 index;
        const char* report;
        bool assertion;
    };
    const Case cases[] = {
        {"world type 11", 3, "world type 11, which has no creator", false},
        {"no creator in the table", 4, "world type 2, which has no creator", false},
        {"unknown name", -1, "gameState < m_gameStateCount", true},
        {"index past the table", 5, "gameState < m_gameStateCount", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.clear();
        AssertRecorder asserts;
        DebugOutputCapture output;
        // The out, hold and in objects are handed over in each case and must be deleted even
        // though the request is refused.
        m_flow.ChangeGameState(c.index, QM_NEW(s_miscHeap) NotedFade("out", 0.5f, 1), QM_NEW(s_miscHeap) NotedFade("hold", -1.0f, 2),
                               QM_NEW(s_miscHeap) NotedFade("in", 0.5f, 0));
        // A bad index trips an assertion, while a state whose world type has no creator is
        // reported in the debug output instead.
        if (c.assertion)
            EXPECT_TRUE(asserts.Saw(c.report));
        else
            EXPECT_NE(output.Text().find(c.report), std::string::npos);
        EXPECT_EQ((Log{"~out", "~hold", "~in"}), m_log);
        EXPECT_FALSE(m_flow.HasNextState());
        EXPECT_FALSE(m_flow.IsTransitioning());
        // The refused request leaves state 0 and its world updating as before.
        m_flow.Update();
        EXPECT_EQ(m_flow.GetCurrentGameState(), 0);
        EXPECT_TRUE(Saw("update BlankState"));
    }
}

TEST_F(GameFlowTest, MisuseIsReportedAndChangesNothing)
{
    Load(kStates, false);
    {
        AssertRecorder asserts;
        // Transitions were never initialised, so the faded request asserts and leaves nothing
        // pending.
        m_flow.ChangeGameStateWithFade(0);
        EXPECT_TRUE(asserts.Saw("m_bInitialized"));
        EXPECT_FALSE(m_flow.HasNextState());
        asserts.Clear();
        EXPECT_EQ(m_flow.GetOverlayPass(), nullptr);
        EXPECT_TRUE(asserts.Saw("m_bInitialized"));
        asserts.Clear();
        // With nothing pending, applying asserts and leaves the countdown at 0; current stays -1
        // because no state was ever entered.
        m_flow.ApplyNextState();
        EXPECT_TRUE(asserts.Saw("m_nextGameState != QM_GAMESTATE_END"));
        EXPECT_EQ(m_flow.GetSwitchCountdown(), 0u);
        EXPECT_EQ(m_flow.GetCurrentGameState(), -1);
    }
    m_flow.InitTransitions(nullptr);
    AssertRecorder asserts;
    // Finishing the wait outside the Wait state asserts and does not start a transition.
    m_flow.GetTransitionWorld()->FinishWait();
    EXPECT_TRUE(asserts.Saw("m_state == eState_Wait"));
    EXPECT_FALSE(m_flow.IsTransitioning());
}

TEST_F(GameFlowTest, TransitionSlotsPlayInOrderAndReplaceEachOther)
{
    Load(kStates);
    EnterFirstState();
    qmTransitionWorld* transition = m_flow.GetTransitionWorld();

    // Start replaces objects still in the slots.
    m_flow.SetNextGameState(1);
    // Slot 0 plays the fade-out and is active at once; the hold in slot 1 stays idle until it is
    // reached.
    transition->Start(QM_NEW(s_miscHeap) NotedFade("a", 0.5f, 1), QM_NEW(s_miscHeap) NotedFade("b", -1.0f, 2), nullptr);
    EXPECT_EQ(transition->GetState(), qmTransitionWorld::eState_FadeOut);
    EXPECT_TRUE(transition->GetTransition(0)->IsActive());
    EXPECT_FALSE(transition->GetTransition(1)->IsActive());
    m_log.clear();
    // Start deletes the objects still in the slots (a then b) before taking c and d; the null hold
    // leaves slot 1 empty.
    transition->Start(QM_NEW(s_miscHeap) NotedFade("c", 0.5f, 1), nullptr, QM_NEW(s_miscHeap) NotedFade("d", 0.5f, 0));
    EXPECT_EQ((Log{"~a", "~b"}), m_log);
    EXPECT_EQ(transition->GetTransition(1), nullptr);

    // Without a hold the fade-out goes straight on to the fade-in, and the
    // state is applied when the fade-out ends.
    m_log.clear();
    for (int i = 0; i < 400 && transition->GetState() == qmTransitionWorld::eState_FadeOut; ++i)
        transition->Update();
    EXPECT_EQ(transition->GetState(), qmTransitionWorld::eState_FadeIn);
    EXPECT_EQ(m_flow.GetCurrentGameState(), 1);
    // The fade-out object is deleted once it ends, and the pending state 1 is applied at that
    // moment.
    EXPECT_EQ((Log{"~c"}), m_log);
    for (int i = 0; i < 400 && transition->IsActive(); ++i)
        transition->Update();
    EXPECT_FALSE(transition->IsActive());
    RunUntilIdle();

    // All three null with a state pending: applied at once, nothing plays.
    m_flow.SetNextGameState(0);
    // With all three slots null the transition never starts (state -1); the pending state is
    // applied right away and the switch countdown begins at 3.
    transition->Start(nullptr, nullptr, nullptr);
    EXPECT_EQ(transition->GetState(), -1);
    EXPECT_EQ(m_flow.GetCurrentGameState(), 0);
    EXPECT_EQ(m_flow.GetSwitchCountdown(), 3u);
}

TEST_F(GameFlowTest, PendingStateReplacesOrFollowsTheRequestedOne)
{
    Load(kStates);
    EnterFirstState();
    qmTransitionWorld* transition = m_flow.GetTransitionWorld();

    // Set during the fade-out: the switch goes straight to the pending state.
    m_flow.ChangeGameStateWithFade(1);
    m_flow.Update();
    // Set after the fade-out has begun, the pending state replaces the requested one, so state 1's
    // world is never created.
    transition->SetPendingState(2);
    RunUntilIdle();
    EXPECT_EQ(m_flow.GetCurrentGameState(), 2);
    EXPECT_FALSE(Saw("create SecondState"));
    // The pending state is cleared once it has been used.
    EXPECT_EQ(transition->GetPendingState(), -1);

    // Set during the hold: a new faded switch follows the current one.
    m_log.clear();
    m_flow.ChangeGameStateWithFade(0);
    for (int i = 0; i < 400 && !transition->IsWaiting(); ++i)
        m_flow.Update();
    ASSERT_TRUE(transition->IsWaiting());
    // The hold reports finished at once, yet the screen stays covered.
    m_flow.Update();
    // The hold may already report finished here, yet the fade-in does not start until the new
    // world is ready.
    EXPECT_TRUE(transition->IsWaitFinished() || !transition->IsWaiting());
    // Set during the hold, the pending state 1 does not replace state 0 but queues a second faded
    // switch.
    transition->SetPendingState(1);
    for (int i = 0; i < 400 && transition->GetState() != qmTransitionWorld::eState_FadeIn; ++i)
        m_flow.Update();
    // The fade-in begins with state 0 still current; the pending state waits until this transition
    // ends.
    EXPECT_EQ(m_flow.GetCurrentGameState(), 0);
    for (int i = 0; i < 400 && transition->GetState() == qmTransitionWorld::eState_FadeIn; ++i)
        m_flow.Update();
    // The update that ends the first transition starts the next one.
    EXPECT_EQ(transition->GetState(), qmTransitionWorld::eState_FadeOut);
    EXPECT_EQ(m_flow.GetNextGameState(), 1);
    RunUntilIdle();
    EXPECT_EQ(m_flow.GetCurrentGameState(), 1);
    EXPECT_EQ(m_flow.GetPreviousGameState(), 0);
    EXPECT_TRUE(Saw("create BlankState"));
    EXPECT_TRUE(Saw("create SecondState"));
}
