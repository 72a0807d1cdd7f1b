/*
 * Tests GameMain's start-up and shutdown order, its launch options, its package and model waits,
 * the network game and quit handling against a recorded service layer. RecordingServices logs each
 * call as text and answers queries from public fields, with a clock that moves 30 ms per idle
 * frame so wait limits can be counted. GameMainFixture builds a five-state table with the GSB
 * writer, loads it into the qmGameFlow singleton with a noting world for every type, and points
 * GameMain at the recording services. Tests set a command line, call GameMain, then compare the
 * logged calls and the worlds made. TearDown shuts the flow down and clears the services and
 * command line. A few tests run standalone against the real heaps, engine services and tweak
 * manager.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/EngineGameMainServices.h"
#include "app/GameLanguage.h"
#include "app/GameMain.h"
#include "app/GameMainServices.h"
#include "base/qmCommandLine.h"
#include "containers/qmString.h"
#include "framework/qmEntityDesc.h"
#include "framework/qmGameFlow.h"
#include "framework/qmTransitionWorld.h"
#include "framework/qmWorld.h"
#include "game/DemoNetEntity.h"
#include "gsb/GsbWriter.h"
#include "memory/qmHeap.h"
#include "memory/qmHeapManager.h"
#include "memory/qmMemory.h"
#include "network/qmNetObjectInterface.h"
#include "network/qmNetwork.h"
#include "signals/qmSignalAllocators.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"
#include "text/qmEngineText.h"
#include "tweak/qmTweakManager.h"

namespace {

// CreateHeaps is run on a freshly initialised memory system. The string heap is 122880 bytes, and
// a qmString made afterwards takes its buffer from it.
TEST(GameMain, HeapSetUpGivesStringsTheirHeapAndCarvesTheGameHeaps)
{
    qmMemory::Init();
    GameMain::CreateHeaps();

    qmHeap* stringHeap = qmHeapManager::FindHeap("String heap");
    ASSERT_NE(stringHeap, nullptr);
    EXPECT_EQ(qmString::GetStringHeap(), stringHeap);
    EXPECT_EQ(stringHeap->GetSize(), 122880u);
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
    EXPECT_EQ(qmGameFlow::GetTransitionHeap(), qmHeapManager::FindHeap("TransitionHeap"));
    // Signals connect through the process-wide allocators from here on.
    EXPECT_TRUE(qmSignalAllocators::IsInstalled());

    // A second set-up is refused and keeps the heaps the game has.
    {
        // A second CreateHeaps reports both asserts and leaves the existing string heap in place,
        // as the checks after the block show.
        AssertRecorder asserts;
        GameMain::CreateHeaps();
        EXPECT_TRUE(asserts.Saw("! g_pStringBuffer"));
        EXPECT_TRUE(asserts.Saw("! g_pStringHeap"));
    }
    EXPECT_EQ(qmString::GetStringHeap(), stringHeap);
    EXPECT_EQ(GameMain::GetStringHeap(), stringHeap);

    // The string is cleared while its heap is still set, so its buffer goes back to that heap.
    // Only then is the global string heap unset.
    text.Clear();
    qmString::SetStringHeap(nullptr);
}

// ---------------------------------------------------------------- fixtures

typedef std::vector<std::string> CallLog;

// A world that notes its creation under its state's description text.
CallLog* g_worlds = nullptr;

// Made by s_notingCreator for every world type in the fixture. It records its description text in
// g_worlds when that log is set, and reports ready at once so the flow need not wait on loading.
class NotingWorld : public qmWorld {
public:
    NotingWorld(const void* description, void* unused, qmGameFlow* gameFlow) : qmWorld(description, unused, gameFlow)
    {
        if (g_worlds)
            g_worlds->push_back(GetDescText());
    }
    bool IsReady() override { return true; }
};
const qmWorldCreator<NotingWorld> s_notingCreator;

// GameMain's services, recorded: each action is logged by name (with its
// argument), queries are answered from the fields below. The clock moves
// only with idle frames.
class RecordingServices : public GameMainServices {
public:
    void InitSystem() override { Note("InitSystem"); }
    bool CreateEngine() override { return Note("CreateEngine"), true; }
    int RunMessagePump() override { return Note("RunMessagePump"), 0; }
    void DeleteEngine() override { Note("DeleteEngine"); }
    void ShutdownSystem() override { Note("ShutdownSystem"); }
    void DumpHeap(const char* name, qmHeap*) override { Note("DumpHeap", name); }

    bool RequestLoadPak(const char* name) override { return Note("RequestLoadPak", name), true; }
    void RequestUnloadPak(const char* name) override { Note("RequestUnloadPak", name); }
    // Counts down before answering Loaded. With 2 the polls answer NotLoaded, NotLoaded, then
    // Loaded, and the post-decrement leaves -1, so any later poll returns pakState. With 0 the
    // first poll is Loaded.
    PakState GetPakState(const char*) override
    {
        if (pakPollsUntilLoaded < 0)
            return pakState;
        return pakPollsUntilLoaded-- > 0 ? ePak_NotLoaded : ePak_Loaded;
    }
    // Lists at most listSize names. The pointers point into pakFiles and stay valid only while
    // that vector is unchanged.
    u32 GetPakFiles(const char* name, const char** list, u32 listSize) override
    {
        Note("GetPakFiles", name);
        u32 count = 0;
        for (const std::string& file : pakFiles)
            if (count < listSize)
                list[count++] = file.c_str();
        return count;
    }
    // The clock moves only here, 30 ms per frame. With the 3000 ms limit, a wait that never ends
    // gives up after 100 frames.
    void IdleFrame() override
    {
        Note("IdleFrame");
        now += 30;
    }
    u64 GetMilliseconds() override { return now; }
    u32 GetWaitLimitMs() override { return limitMs; }
    bool IsQuitting() override { return false; }

    void RegisterLuaBindings() override { Note("RegisterLuaBindings"); }
    void InitProfile(const char* folder) override { Note("InitProfile", folder); }
    void CreateDefaultPasses() override { Note("CreateDefaultPasses"); }
    void InitDebugDraw() override { Note("InitDebugDraw"); }
    void UpdateDebugDraw(f32) override { Note("UpdateDebugDraw"); }
    void ShutdownDebugDraw() override { Note("ShutdownDebugDraw"); }
    qmTweakManager* GetTweakManager() override { return nullptr; }
    void PreloadAnimMesh(const char* fileName) override { Note("PreloadAnimMesh", fileName); }
    void ResolvePreloads() override { Note("ResolvePreloads"); }
    // With 1 the first poll answers false and the second true. With 0 the first is true. With -1
    // the comparison fails and nothing is decremented, so it never answers true.
    bool FinishPendingLoads() override
    {
        Note("FinishPendingLoads");
        return meshPollsUntilReady >= 0 && meshPollsUntilReady-- == 0;
    }
    // The call is passed on to the real flow so faded switches can run in the tests that follow.
    void InitTransitions(qmGameFlow& gameFlow) override
    {
        Note("InitTransitions");
        gameFlow.InitTransitions(nullptr);
    }
    void RegisterQuitCallback(QuitCallback) override { Note("RegisterQuitCallback"); }
    void UnregisterQuitCallback(QuitCallback) override { Note("UnregisterQuitCallback"); }
    void CreatePakLoader() override { Note("CreatePakLoader"); }
    void DeletePakLoader() override { Note("DeletePakLoader"); }
    void InstallDevBoot(BootCallback callback, const char* target) override
    {
        Note("InstallDevBoot", target);
        bootCallback = callback;
    }
    void QuitProgram() override { Note("QuitProgram"); }
    // "StartNetwork host 27960 loopback", "StartNetwork client 10.0.0.2:28000
    // remote" ...
    bool StartNetwork(const NetworkSettings& settings) override
    {
        // The host's text is its port plus the bind choice. The client's is address:port, with "
        // remote" added only when remote peers are allowed.
        std::string text = settings.host ? std::string("host ") + std::to_string(settings.port)
                                         : std::string("client ") + settings.address + ":" + std::to_string(settings.port);
        if (settings.host)
            text += settings.allowRemote ? " every interface" : " loopback";
        else if (settings.allowRemote)
            text += " remote";
        Note("StartNetwork", text.c_str());
        // networkStarts lets a test make the start fail and check that the game goes on alone.
        return networkStarts;
    }
    void UpdateNetwork(f32) override { Note("UpdateNetwork"); }
    void SetNetworkWorldId(u8 worldId) override { Note("SetNetworkWorldId", std::to_string(worldId).c_str()); }
    void ShutdownNetwork() override { Note("ShutdownNetwork"); }

    CallLog calls;
    PakState pakState = ePak_NotLoaded;
    int pakPollsUntilLoaded = 2;  // -1: always pakState
    int meshPollsUntilReady = 1;  // -1: never
    std::vector<std::string> pakFiles = {"collectible:gem.gr2", "collectible:coin.gr2"};
    // The clock starts at 1000, not 0, so elapsed time must be measured from the first reading.
    u64 now = 1000;
    u32 limitMs = 3000;
    BootCallback bootCallback = nullptr;
    bool networkStarts = true;

private:
    void Note(const char* call, const char* argument = nullptr)
    {
        calls.push_back(argument ? std::string(call) + " " + argument : std::string(call));
    }
};

// The game's own states, each world noting its description text (the state's
// name, unless the game writes another).
const char* const kStateNames[] = {"Dev Init", "BlankState", "Quit", "Level Preview", "GrooveDemo"};
const u16 kStateTypes[] = {GAMESTATETYPE_QMDEVBOOTWORLD, GAMESTATETYPE_QMBLANKWORLD, GAMESTATETYPE_QMQUITSCREEN,
                           GAMESTATETYPE_GEWORLD, GAMESTATETYPE_QMWORLD};

// The game flow's singleton on a table of the given states, with
// transitions, GameMain on recording services and the command line given.
class GameMainFixture : public testing::Test {
protected:
    void SetUp() override
    {
        qmMemory::Init();
        for (auto& entry : m_factories)
            entry = &s_notingCreator;
        g_worlds = &m_worlds;
        GameMain::SetServices(&m_services);
    }
    // The flow is shut down while the services are still set, then the services and the world log
    // are cleared. The command line is reset so options do not leak into the next test.
    void TearDown() override
    {
        qmGameFlow::GetInstance().Shutdown();
        GameMain::SetServices(nullptr);
        g_worlds = nullptr;
        SetCommandLine("");
    }

    // Builds the first count states. Each description is 64 bytes holding the state's name,
    // zero-padded. BuildGsb writes the table into m_table, which the flow then loads from memory.
    void LoadStates(size_t count = sizeof(kStateNames) / sizeof(kStateNames[0]))
    {
        std::vector<bvtools::GsbState> states;
        for (size_t i = 0; i < count; ++i) {
            bvtools::GsbState state;
            state.name = kStateNames[i];
            state.worldType = kStateTypes[i];
            state.description.assign(64, 0);
            std::memcpy(state.description.data(), kStateNames[i], std::strlen(kStateNames[i]));
            states.push_back(state);
        }
        std::string error;
        ASSERT_TRUE(bvtools::BuildGsb(states, &m_table, &error)) << error;
        ASSERT_TRUE(qmGameFlow::GetInstance().InitFromMemory(m_table.data(), static_cast<u32>(m_table.size()),
                                                             m_factories));
    }

    void SetCommandLine(const char* text)
    {
        m_commandLine = text;
        // The whole line is parsed as one argument. m_commandLine is a member, so the buffer
        // handed to Parse outlives this call.
        char* list[1] = {m_commandLine.data()};
        qmCommandLine::Parse(1, list);
    }

    // Game-flow updates until no switch runs (bounded).
    void RunFlowUntilIdle()
    {
        qmGameFlow& flow = qmGameFlow::GetInstance();
        // Updates while a switch is pending, counting down or queued. The loop stops at 400
        // updates, so a flow that never settles fails the test instead of hanging.
        for (int i = 0; i < 400 && (flow.IsTransitioning() || flow.GetSwitchCountdown() != 0 || flow.HasNextState());
             ++i)
            flow.Update();
    }

    // Indexed by world type and passed to the flow when a table is loaded.
    const qmWorldFactory* m_factories[GAMESTATETYPE_COUNT];
    std::vector<u8> m_table;
    std::string m_commandLine;
    RecordingServices m_services;
    CallLog m_worlds;
};

// ---------------------------------------------------------------- command line

struct LaunchCase {
    const char* name;
    const char* commandLine;
    const char* previewModel;
    const char* baseRig;
    const char* previewLevel;
    s32 networkMode;
    const char* initialState;
};

// Mode 0 is no network game, 1 host, 2 client. "-network LocalHost" counts as host because the
// value contains host. "grooveDEMO" still finds the GrooveDemo state.
TEST_F(GameMainFixture, CommandLineChoosesPreviewNetworkModeAndInitialState)
{
    const LaunchCase cases[] = {
        {"no option", "", nullptr, nullptr, nullptr, 0, "BlankState"},
        {"preview model with its rig", "-preview models/Hero.GR2 -baserig rigs/base.gr2", "models/Hero.GR2",
         "rigs/base.gr2", nullptr, 0, "BlankState"},
        {"preview model without a rig", "-preview hero.gr2", "hero.gr2", nullptr, nullptr, 0, "BlankState"},
        {"a rig alone previews nothing", "-baserig rigs/base.gr2", nullptr, nullptr, nullptr, 0, "BlankState"},
        {"preview level", "-preview verdwood", nullptr, nullptr, "verdwood", 0, "BlankState"},
        {"preview wins over network", "-preview verdwood -network host", nullptr, nullptr, "verdwood", 0,
         "BlankState"},
        {"network host", "-network host", nullptr, nullptr, nullptr, 1, "BlankState"},
        {"network value containing host", "-network LocalHost", nullptr, nullptr, nullptr, 1, "BlankState"},
        {"network client address", "-network 192.168.0.7", nullptr, nullptr, nullptr, 2, "BlankState"},
        {"network level names the initial state", "-network client -level grooveDEMO", nullptr, nullptr, nullptr, 2,
         "GrooveDemo"},
        {"level outside network mode is ignored", "-level GrooveDemo", nullptr, nullptr, nullptr, 0, "BlankState"},
    };
    LoadStates();
    qmGameFlow& flow = qmGameFlow::GetInstance();
    for (const LaunchCase& c : cases) {
        SetCommandLine(c.commandLine);
        const GameMain::LaunchOptions options = GameMain::ReadLaunchOptions();
        // A null expectation requires a null option. Otherwise the option must be present and
        // equal.
        auto same = [](const char* got, const char* expected) {
            return expected ? got && std::string(got) == expected : got == nullptr;
        };
        EXPECT_TRUE(same(options.m_previewModel, c.previewModel)) << c.name;
        EXPECT_TRUE(same(options.m_previewBaseRig, c.baseRig)) << c.name;
        EXPECT_TRUE(same(options.m_previewLevel, c.previewLevel)) << c.name;
        EXPECT_EQ(options.m_networkMode, c.networkMode) << c.name;
        EXPECT_EQ(options.m_initialState, flow.FindGameState(c.initialState)) << c.name;
    }
}

// ReadLaunchOptions writes the preview level's name into the Level Preview state's 64-byte
// description.
TEST_F(GameMainFixture, PreviewLevelIsWrittenIntoTheLevelPreviewState)
{
    LoadStates();
    qmGameFlow& flow = qmGameFlow::GetInstance();
    const s32 preview = flow.FindGameState("Level Preview");
    SetCommandLine("-preview verdwood");
    GameMain::ReadLaunchOptions();
    EXPECT_STREQ(static_cast<const char*>(flow.GetGameStateRecord(preview).m_worldDesc), "verdwood");
    // Other states keep their text; a name longer than the text's 64 bytes
    // is cut to 63 characters.
    EXPECT_STREQ(static_cast<const char*>(flow.GetGameStateRecord(flow.FindGameState("Quit")).m_worldDesc), "Quit");
    // 80 characters keep 63, leaving room for the terminator in the 64-byte text.
    const std::string longName(80, 'v');
    SetCommandLine(("-preview " + longName).c_str());
    GameMain::ReadLaunchOptions();
    EXPECT_EQ(std::string(static_cast<const char*>(flow.GetGameStateRecord(preview).m_worldDesc)),
              longName.substr(0, 63));

    // Without the state the preview is reported and nothing is written.
    LoadStates(3);
    DebugOutputCapture output;
    SetCommandLine("-preview verdwood");
    EXPECT_STREQ(GameMain::ReadLaunchOptions().m_previewLevel, "verdwood");
    EXPECT_NE(output.Text().find("GameMain::Init(ERROR) There is no game state \"Level Preview\""), std::string::npos);
}

struct BootTargetCase {
    const char* name;
    const char* commandLine;
    size_t stateCount;
    const char* expected;  // null: none
};

TEST_F(GameMainFixture, DevInitMovesOnToBlankStateOrTheGameStateOption)
{
    const BootTargetCase cases[] = {
        {"no option", "", 5, "BlankState"},
        {"named state", "-gamestate groovedemo", 5, "GrooveDemo"},
        {"unknown name", "-gamestate nope", 5, "BlankState"},
        {"no blank state to move on to", "", 1, nullptr},
    };
    for (const BootTargetCase& c : cases) {
        LoadStates(c.stateCount);
        SetCommandLine(c.commandLine);
        // -1 is the answer when there is no target. With one state loaded, only Dev Init exists.
        const s32 expected = c.expected ? qmGameFlow::GetInstance().FindGameState(c.expected) : -1;
        EXPECT_EQ(GameMain::GetBootTargetState(), expected) << c.name;
    }
    // A state whose world type has no creator is not a target.
    m_factories[GAMESTATETYPE_QMWORLD] = nullptr;
    LoadStates();
    SetCommandLine("-gamestate GrooveDemo");
    DebugOutputCapture output;
    EXPECT_EQ(GameMain::GetBootTargetState(), qmGameFlow::GetInstance().FindGameState("BlankState"));
    EXPECT_NE(output.Text().find("Game state \"GrooveDemo\" cannot be entered"), std::string::npos);
}

// ---------------------------------------------------------------- order

TEST_F(GameMainFixture, InitRunsItsStepsInOrderAndEntersDevInit)
{
    // Defaults apply: 2 package polls and 1 model poll. That produces the idle frames and the
    // second FinishPendingLoads in the expected log.
    LoadStates();
    SetCommandLine("");
    ASSERT_TRUE(GameMain::Init());
    const CallLog expected = {
        "RequestLoadPak collectible.pak",
        "IdleFrame",  // two checks before the package is listed
        "IdleFrame",
        "RegisterLuaBindings",
        "InitProfile Brassvale",
        "CreateDefaultPasses",
        "InitDebugDraw",
        "GetPakFiles collectible.pak",
        "PreloadAnimMesh collectible:gem.gr2",
        "PreloadAnimMesh collectible:coin.gr2",
        "ResolvePreloads",
        "FinishPendingLoads",
        "IdleFrame",
        "FinishPendingLoads",
        "RequestUnloadPak collectible.pak",
        "ShutdownDebugDraw",  // the sound tweaks start the debug draw again
        "InitDebugDraw",
        "InitTransitions",
        "RegisterQuitCallback",
        "CreatePakLoader",
        "InstallDevBoot BlankState",
    };
    EXPECT_EQ(m_services.calls, expected);

    // "Dev Init" is entered at once, without a transition.
    qmGameFlow& flow = qmGameFlow::GetInstance();
    EXPECT_EQ(flow.GetCurrentGameState(), flow.FindGameState("Dev Init"));
    EXPECT_FALSE(flow.IsTransitioning());
    RunFlowUntilIdle();
    EXPECT_EQ(m_worlds, CallLog({"Dev Init"}));
    // Without a preview model the default one is kept for tools.
    EXPECT_STREQ(GameMain::GetLaunchOptions().m_previewModel, GameMain::kDefaultPreviewModel);

    // The boot callback answers ready: nothing it would wait for exists.
    ASSERT_NE(m_services.bootCallback, nullptr);
    EXPECT_FALSE(m_services.bootCallback(true));
    EXPECT_TRUE(m_services.bootCallback(false));

    m_services.calls.clear();
    GameMain::Shutdown();
    // Shutdown undoes Init's quit callback, debug draw and package loader, in that order.
    EXPECT_EQ(m_services.calls, CallLog({"UnregisterQuitCallback", "ShutdownDebugDraw", "DeletePakLoader"}));
}

TEST_F(GameMainFixture, BootCallbackGoesOnlyWhereThereIsNoPreviewModel)
{
    struct Case {
        const char* commandLine;
        const char* boot;  // the InstallDevBoot call, or null for none
    };
    const Case cases[] = {
        {"-gamestate GrooveDemo", "InstallDevBoot GrooveDemo"},
        {"-preview verdwood", "InstallDevBoot Level Preview"},
        {"-preview hero.gr2 -baserig base.gr2", nullptr},
        // In network mode "level" names the state, unless "gamestate" does.
        {"-network client -level GrooveDemo", "InstallDevBoot GrooveDemo"},
        {"-network host -level GrooveDemo -gamestate BlankState", "InstallDevBoot BlankState"},
        {"-network host -level nowhere", "InstallDevBoot BlankState"},
    };
    for (const Case& c : cases) {
        LoadStates();
        SetCommandLine(c.commandLine);
        m_services.calls.clear();
        // Zero polls answer Loaded and ready at once, so the log holds no waiting frames.
        m_services.pakPollsUntilLoaded = 0;
        m_services.meshPollsUntilReady = 0;
        ASSERT_TRUE(GameMain::Init()) << c.commandLine;
        CallLog boots;
        for (const std::string& call : m_services.calls)
            if (call.rfind("InstallDevBoot", 0) == 0)
                boots.push_back(call);
        EXPECT_EQ(boots, c.boot ? CallLog({c.boot}) : CallLog()) << c.commandLine;
        // "Dev Init" is requested in every case.
        EXPECT_EQ(qmGameFlow::GetInstance().GetCurrentGameState(), qmGameFlow::GetInstance().FindGameState("Dev Init"))
            << c.commandLine;
        GameMain::Shutdown();
    }
}

// DumpHeaps runs with no Init. It dumps seven heaps, Miscellaneous first and Lua last.
TEST_F(GameMainFixture, HeapsAreDumpedInOrderAtExit)
{
    GameMain::DumpHeaps();
    EXPECT_EQ(m_services.calls, CallLog({"DumpHeap Miscellaneous", "DumpHeap Engine", "DumpHeap MCP", "DumpHeap VRAM",
                                         "DumpHeap Sound", "DumpHeap Physics", "DumpHeap Lua"}));
}

// ---------------------------------------------------------------- waits

TEST_F(GameMainFixture, StartupFailsWhenItsWaitsPassTheLimitOrThePackageFails)
{
    LoadStates();
    SetCommandLine("");
    {
        // The package never comes: 3000 ms at 30 ms a frame.
        m_services.pakPollsUntilLoaded = -1;
        DebugOutputCapture output;
        EXPECT_FALSE(GameMain::Init());
        EXPECT_NE(output.Text().find("GameMain::Init(ERROR) Waited 3000 ms for the package \"collectible.pak\""),
                  std::string::npos);
        // 100 idle frames at 30 ms take the clock from 1000 to 4000, the 3000 ms limit. The
        // package is never listed, so nothing after the wait runs.
        EXPECT_EQ(std::count(m_services.calls.begin(), m_services.calls.end(), "IdleFrame"), 100);
        EXPECT_EQ(std::count(m_services.calls.begin(), m_services.calls.end(), "RegisterLuaBindings"), 0);
    }
    {
        m_services.calls.clear();
        // A failed package is final: Init gives up on the first poll, without any idle frame.
        m_services.pakState = GameMainServices::ePak_Failed;
        DebugOutputCapture output;
        EXPECT_FALSE(GameMain::Init());
        EXPECT_NE(output.Text().find("GameMain::Init(ERROR) Package \"collectible.pak\" could not be loaded"),
                  std::string::npos);
        EXPECT_EQ(m_services.calls, CallLog({"RequestLoadPak collectible.pak"}));
    }
    {
        // The models never finish.
        m_services.calls.clear();
        m_services.pakPollsUntilLoaded = 0;
        m_services.meshPollsUntilReady = -1;
        DebugOutputCapture output;
        EXPECT_FALSE(GameMain::Init());
        EXPECT_NE(output.Text().find("GameMain::Init(ERROR) Waited 3000 ms for the models of \"collectible.pak\""),
                  std::string::npos);
        // When the models time out, the package is not unloaded.
        EXPECT_EQ(std::count(m_services.calls.begin(), m_services.calls.end(), "RequestUnloadPak collectible.pak"), 0);
    }
}

// ---------------------------------------------------------------- network game

// The calls of one service family in the log, in order.
CallLog CallsStartingWith(const CallLog& calls, const char* prefix)
{
    // rfind(prefix, 0) == 0 is a starts-with test, and the calls keep their logged order.
    CallLog found;
    for (const std::string& call : calls)
        if (call.rfind(prefix, 0) == 0)
            found.push_back(call);
    return found;
}

TEST_F(GameMainFixture, NetworkOptionsChooseTheHostsBindAndTheClientsHost)
{
    struct Case {
        const char* commandLine;
        const char* start;  // the StartNetwork call, null for none
        const char* error;  // a reported line, null for none
    };
    const Case cases[] = {
        {"-network host", "StartNetwork host 27960 loopback", nullptr},
        {"-network host -networkport 28001", "StartNetwork host 28001 loopback", nullptr},
        {"-network host -networkport 65535", "StartNetwork host 65535 loopback", nullptr},
        {"-network host -networkbind 127.0.0.2", "StartNetwork host 27960 loopback", nullptr},
        {"-network host -networkbind localhost", "StartNetwork host 27960 loopback", nullptr},
        {"-network host -networkbind 0.0.0.0", "StartNetwork host 27960 every interface", nullptr},
        {"-network host -networkbind ANY", "StartNetwork host 27960 every interface", nullptr},
        // The client's host option means nothing to the host.
        {"-network host -networkhost 10.0.0.2", "StartNetwork host 27960 loopback", nullptr},
        {"-network client", "StartNetwork client 127.0.0.1:27960", nullptr},
        {"-network 192.168.0.7", "StartNetwork client 127.0.0.1:27960", nullptr},
        {"-network client -networkhost localhost -networkport 3000", "StartNetwork client localhost:3000", nullptr},
        {"-network client -networkhost 127.1.2.3", "StartNetwork client 127.1.2.3:27960", nullptr},
        {"-network client -networkhost 10.0.0.2", "StartNetwork client 10.0.0.2:27960 remote", nullptr},
        {"-network client -networkhost 128.0.0.1", "StartNetwork client 128.0.0.1:27960 remote", nullptr},
        // Refused: nothing starts.
        {"-network host -networkbind 192.168.1.4", nullptr,
         "GameMain::Init(ERROR) The host listens on loopback or on every interface (\"-networkbind 0.0.0.0\"), not on "
         "\"192.168.1.4\"; no network game."},
        {"-network host -networkbind", nullptr, "GameMain::Init(ERROR) The option \"networkbind\" needs an address"},
        {"-network client -networkhost", nullptr, "GameMain::Init(ERROR) The option \"networkhost\" needs an address"},
        {"-network client -networkport 0", nullptr,
         "GameMain::Init(ERROR) The option \"networkport\" needs a port from 1 to 65535, not \"0\""},
        {"-network client -networkport 65536", nullptr, "needs a port from 1 to 65535, not \"65536\""},
        {"-network host -networkport 12ab", nullptr, "needs a port from 1 to 65535, not \"12ab\""},
        {"-network host -networkport +80", nullptr, "needs a port from 1 to 65535, not \"+80\""},
        {"-network host -networkport", nullptr, "needs a port from 1 to 65535"},
        // Without -network the network options do nothing.
        {"-networkport 28001 -networkhost 10.0.0.2", nullptr, nullptr},
        {"-preview verdwood -network host", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        LoadStates();
        SetCommandLine(c.commandLine);
        m_services.calls.clear();
        m_services.pakPollsUntilLoaded = 0;
        m_services.meshPollsUntilReady = 0;
        DebugOutputCapture output;
        // Init succeeds even when a network option is refused. The refusal only leaves the network
        // mode at 0, as the last check shows.
        ASSERT_TRUE(GameMain::Init()) << c.commandLine;
        EXPECT_EQ(CallsStartingWith(m_services.calls, "StartNetwork"), c.start ? CallLog({c.start}) : CallLog())
            << c.commandLine;
        const std::string text = output.Text();
        if (c.error)
            EXPECT_NE(text.find(c.error), std::string::npos) << c.commandLine << "\n" << text;
        else
            EXPECT_EQ(text.find("(ERROR)"), std::string::npos) << c.commandLine << "\n" << text;
        EXPECT_EQ(GameMain::GetLaunchOptions().m_networkMode != 0, c.start != nullptr) << c.commandLine;
        GameMain::Shutdown();
    }
}

TEST_F(GameMainFixture, NetworkGameStartsAfterTheCommandLineRunsEveryFrameFollowsTheWorldAndEndsFirst)
{
    LoadStates();
    SetCommandLine("-network host -gamestate GrooveDemo");
    m_services.pakPollsUntilLoaded = 0;
    m_services.meshPollsUntilReady = 0;
    ASSERT_TRUE(GameMain::Init());
    // Started once the command line is read, before the quit callback and
    // the first world.
    const CallLog& calls = m_services.calls;
    // at gives a call's index in the log, or the log's size when it is absent. The ASSERT below
    // checks presence before the order is compared.
    const auto at = [&](const char* call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
    ASSERT_LT(at("StartNetwork host 27960 loopback"), (long)calls.size());
    // StartNetwork must come right after InitTransitions, so the game starts once the command line
    // is read and before the first world.
    EXPECT_EQ(at("StartNetwork host 27960 loopback"), at("InitTransitions") + 1);
    EXPECT_LT(at("StartNetwork host 27960 loopback"), at("RegisterQuitCallback"));

    // Each world's state index becomes the world id, before the world is
    // made: "Dev Init" (0), then the demo level (4).
    qmGameFlow& flow = qmGameFlow::GetInstance();
    m_services.calls.clear();
    RunFlowUntilIdle();
    // GrooveDemo is index 4, so the log should show world ids 0 and then 4, each set before that
    // world is made.
    flow.ChangeGameState(flow.FindGameState("GrooveDemo"), nullptr, nullptr, nullptr);
    RunFlowUntilIdle();
    EXPECT_EQ(CallsStartingWith(m_services.calls, "SetNetworkWorldId"),
              CallLog({"SetNetworkWorldId 0", "SetNetworkWorldId 4"}));
    EXPECT_EQ(m_worlds, CallLog({"Dev Init", "GrooveDemo"}));

    // Every frame.
    m_services.calls.clear();
    for (int i = 0; i < 3; ++i)
        GameMain::Update();
    EXPECT_EQ(CallsStartingWith(m_services.calls, "UpdateNetwork"), CallLog(3, "UpdateNetwork"));

    // The peers hear of the end first, once, before the game's services go.
    m_services.calls.clear();
    GameMain::Shutdown();
    EXPECT_EQ(CallsStartingWith(m_services.calls, "ShutdownNetwork"), CallLog({"ShutdownNetwork"}));
    // Shutdown's first two calls must be UnregisterQuitCallback then ShutdownNetwork, with the pak
    // loader deleted last.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "UnregisterQuitCallback");
    EXPECT_EQ(calls[1], "ShutdownNetwork");
    EXPECT_EQ(calls.back(), "DeletePakLoader");
    // Nothing is left running for the next frames.
    m_services.calls.clear();
    GameMain::Update();
    EXPECT_TRUE(CallsStartingWith(m_services.calls, "UpdateNetwork").empty());
}

TEST_F(GameMainFixture, WithoutANetworkGameNoNetworkServiceIsCalled)
{
    struct Case {
        const char* commandLine;
        bool starts;
    };
    // No -network; and a network game that cannot start (reported), after
    // which the game goes on alone.
    for (const Case& c : {Case{"-gamestate GrooveDemo", true}, Case{"-network client -gamestate GrooveDemo", false}}) {
        LoadStates();
        SetCommandLine(c.commandLine);
        m_services.calls.clear();
        m_services.pakPollsUntilLoaded = 0;
        m_services.meshPollsUntilReady = 0;
        m_services.networkStarts = c.starts;
        DebugOutputCapture output;
        ASSERT_TRUE(GameMain::Init()) << c.commandLine;
        RunFlowUntilIdle();
        GameMain::Update();
        GameMain::Shutdown();
        CallLog network;
        // StartNetwork itself is filtered out, since the failed attempt is logged. Any other call
        // naming Network would be a fault.
        for (const std::string& call : m_services.calls)
            if (call.find("Network") != std::string::npos && call.rfind("StartNetwork", 0) != 0)
                network.push_back(call);
        EXPECT_EQ(network, CallLog()) << c.commandLine;
        const bool reported =
            output.Text().find("GameMain::Init(ERROR) The network game could not start; the game goes on alone.") !=
            std::string::npos;
        EXPECT_EQ(reported, !c.starts) << c.commandLine;
    }
}

TEST(GameMainNetwork, EngineServicesStartTheNetworkGameWithTheWalkerTypeOnly)
{
    qmMemory::Init();
    EngineGameMainServices services;
    GameMainServices::NetworkSettings settings;
    settings.host = true;
    // Port 0 lets the system choose, so the port read back must be non-zero.
    settings.port = 0;  // any free port
    ASSERT_TRUE(services.StartNetwork(settings));
    qmNetwork* network = qmNetwork::FindInstance();
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(network, services.GetNetwork());
    EXPECT_TRUE(network->IsHost());
    EXPECT_NE(network->GetPort(), 0);
    // On the Net heap (the Miscellaneous heap while there is none).
    EXPECT_EQ(qmHeap::GetOwner(network), g_netHeap ? g_netHeap : s_miscHeap);

    // A peer can build the demo's walker and no engine type: not the script
    // entity, nor anything else.
    qmNetObjectInterface* netInterface = network->GetInterface();
    EXPECT_TRUE(netInterface->HasCreator(DemoNetEntity::kTypeId));
    // No entity type id has a creator on the network interface. Only the demo walker's kTypeId
    // does.
    for (u32 type = 0; type < ENTITYTYPE_COUNT; ++type)
        EXPECT_FALSE(netInterface->HasCreator(type)) << type;

    services.SetNetworkWorldId(7);
    EXPECT_EQ(netInterface->GetWorldId(), 7);
    {
        DebugOutputCapture output;
        // A second start while one runs is refused and reported. After ShutdownNetwork, a second
        // shutdown finds nothing to end.
        EXPECT_FALSE(services.StartNetwork(settings));
        EXPECT_NE(output.Text().find("GameMain::StartNetwork(ERROR) the network game is running already"),
                  std::string::npos);
    }
    services.ShutdownNetwork();
    EXPECT_EQ(qmNetwork::FindInstance(), nullptr);
    EXPECT_EQ(services.GetNetwork(), nullptr);
    services.ShutdownNetwork();  // nothing left to end

    // A host on another machine needs remote peers switched on: refused, and
    // nothing is left behind.
    settings.host = false;
    settings.address = "10.1.2.3";
    settings.port = GameMain::kNetworkPort;
    settings.allowRemote = false;
    DebugOutputCapture output;
    // A client aimed at another machine without remote peers allowed is refused. No network
    // instance is left behind.
    EXPECT_FALSE(services.StartNetwork(settings));
    EXPECT_EQ(qmNetwork::FindInstance(), nullptr);
    EXPECT_NE(output.Text().find("GameMain::StartNetwork(ERROR) the network game could not reach the host at port 27960"),
              std::string::npos);
    // The entity kind's owner calls are cleared so later tests start without them.
    qmNetObject::SetOwnerCalls(kqmNetObjectKind_Entity, nullptr);
}

// ---------------------------------------------------------------- quit

TEST_F(GameMainFixture, QuitRequestFadesToQuitOrRedirectsTheRunningTransition)
{
    LoadStates();
    qmGameFlow& flow = qmGameFlow::GetInstance();
    // Transitions are set up directly, with no Init, so only quit handling is exercised.
    flow.InitTransitions(nullptr);
    const s32 blank = flow.FindGameState("BlankState");
    const s32 quit = flow.FindGameState("Quit");
    // Settles in "Dev Init" with an empty log of made worlds.
    auto settleInDevInit = [&] {
        flow.ChangeGameState(flow.FindGameState("Dev Init"), nullptr, nullptr, nullptr);
        RunFlowUntilIdle();
        m_worlds.clear();
    };
    // A quit request now ends, once the flow is idle, in "Quit" after making
    // these worlds.
    auto expectQuitMakes = [&](const CallLog& worlds) {
        GameMain::OnQuitRequest(0);
        RunFlowUntilIdle();
        EXPECT_EQ(flow.GetCurrentGameState(), quit);
        EXPECT_EQ(m_worlds, worlds);
    };

    // Idle: a faded switch to "Quit".
    settleInDevInit();
    GameMain::OnQuitRequest(0);
    EXPECT_TRUE(flow.IsTransitioning());
    EXPECT_EQ(flow.GetNextGameState(), quit);
    RunFlowUntilIdle();
    EXPECT_EQ(flow.GetCurrentGameState(), quit);
    EXPECT_EQ(m_worlds, CallLog({"Quit"}));

    // During the fade-out of a switch: the switch ends in "Quit" instead,
    // and the state it was going to is never made.
    settleInDevInit();
    // One update after a faded switch leaves it in its fade-out. The quit then replaces the
    // target, and BlankState's world is never made.
    flow.ChangeGameStateWithFade(blank);
    flow.Update();
    expectQuitMakes(CallLog({"Quit"}));

    // During the hold, once the switch has been applied: "Quit" follows it.
    settleInDevInit();
    flow.ChangeGameStateWithFade(blank);
    // Updates until the switch has been applied but the fade is still running. The quit must then
    // follow BlankState instead of replacing it.
    for (int i = 0; i < 400 && flow.GetCurrentGameState() != blank; ++i)
        flow.Update();
    ASSERT_TRUE(flow.IsTransitioning());
    expectQuitMakes(CallLog({"BlankState", "Quit"}));
    // With a Quit state available, the program is never asked to quit directly.
    EXPECT_EQ(std::count(m_services.calls.begin(), m_services.calls.end(), "QuitProgram"), 0);
}

TEST_F(GameMainFixture, QuitRequestWithoutAQuitStateQuitsAtOnce)
{
    // Only Dev Init and BlankState exist, so the quit request cannot fade anywhere. It quits at
    // once and reports the missing state.
    LoadStates(2);
    qmGameFlow::GetInstance().InitTransitions(nullptr);
    DebugOutputCapture output;
    GameMain::OnQuitRequest(0);
    EXPECT_EQ(m_services.calls, CallLog({"QuitProgram"}));
    EXPECT_FALSE(qmGameFlow::GetInstance().IsTransitioning());
    EXPECT_NE(output.Text().find("GameMain::OnQuitRequest(ERROR) The game state \"Quit\" cannot be entered"),
              std::string::npos);
}

// ---------------------------------------------------------------- tweaks

TEST(GameMainTweaks, LanguageTweakCyclesSixLanguagesBackToEnglish)
{
    qmMemory::Init();
    qmHeap heap;
    // The tweak manager sits on a 64 KiB sub-heap of the Miscellaneous heap.
    ASSERT_TRUE(heap.InitSubHeap(s_miscHeap, 65536, "GameMain tweak test heap", false));
    qmTweakManager* tweaks = QM_NEW(&heap) qmTweakManager(&heap, nullptr);
    GameMain::RegisterDebugTweaks(tweaks);
    qmTweakBase* folder = tweaks->GetRoot()->FindChild("Language");
    ASSERT_NE(folder, nullptr);
    auto* lang = static_cast<qmTweakAction*>(static_cast<qmTweakFolder*>(folder)->FindChild("Lang"));
    ASSERT_NE(lang, nullptr);
    ASSERT_NE(tweaks->GetRoot()->FindChild("~ Dump String"), nullptr);
    ASSERT_NE(tweaks->GetRoot()->FindChild("~ Dump Misc"), nullptr);

    GameLanguage::SetCurrent(GameLanguage::kEnglish);
    EXPECT_STREQ(lang->GetHandler()->GetText(), "English");
    // English 0 -> French 3 -> Italian 5 -> German 2 -> Spanish 4 -> Portuguese 9 -> English 0.
    const std::pair<s32, const char*> cycle[] = {{3, "French"}, {5, "Italian"},    {2, "German"},
                                                 {4, "Spanish"}, {9, "Portuguese"}, {0, "English"}};
    // Each Execute steps to the next language. The current id, the action's text and the engine
    // text region must all follow it.
    for (const auto& [id, name] : cycle) {
        lang->GetHandler()->Execute();
        EXPECT_EQ(GameLanguage::GetCurrent(), id) << name;
        EXPECT_STREQ(lang->GetHandler()->GetText(), name);
        EXPECT_STREQ(qmEngineText::GetRegion(), name);
    }
    // An id outside the cycle is left as it is.
    for (s32 other : {1, 6, 7, 8, 10, -1})
        EXPECT_EQ(GameLanguage::Next(other), other) << other;

    // Removing the tweaks takes the dump entries away. The text region is reset so later tests
    // start without one.
    GameMain::RemoveDebugTweaks(tweaks);
    EXPECT_EQ(tweaks->GetRoot()->FindChild("~ Dump Misc"), nullptr);
    QM_DELETE(tweaks);
    qmEngineText::SetRegion(nullptr);
}

}  // namespace
