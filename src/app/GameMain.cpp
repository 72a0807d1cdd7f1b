// GameMain: the steps of Run, Init, Update and Shutdown in their order (see
// GameMain.h), the game's heaps, the text markup tags, the debug tweaks, the
// game flow's callbacks, the command line and the quit request.
#include "app/GameMain.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "app/EngineGameMainServices.h"
#include "app/GameLanguage.h"
#include "app/SystemInterrupt.h"
#include "base/qmAssert.h"
#include "base/qmCommandLine.h"
#include "base/qmSystem.h"
#include "containers/qmString.h"
#include "core/GamePoolAllocators.h"
#include "core/PauseHeap.h"
#include "fmod/fmod.hpp"
#include "framework/qmGameFlow.h"
#include "framework/qmScript.h"
#include "framework/qmTransitionWorld.h"
#include "framework/qmWorld.h"
#include "game/DemoCameraDriver.h"
#include "game/EntityFactoryTable.h"
#include "game/WorldFactoryTable.h"
#include "game/geWorld.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "raknet/RakMemoryHooks.h"
#include "render/qmDD.h"
#include "render/qmDebugDraw.h"
#include "render/qmTextAnimTag.h"
#include "render/qmTextFormatter.h"
#include "shell/qmFoundationJob.h"
#include "sound/qmSfxDebugUtil.h"
#include "sound/qmSfxManager.h"
#include "sound/qmSfxScene.h"
#include "signals/qmSignalAllocators.h"
#include "tweak/qmTweakManager.h"
#include "tweak/qmTweakFloat.h"

void* GameMain::s_stringBuffer = nullptr;
qmHeap* GameMain::s_stringHeap = nullptr;
qmHeap* GameMain::s_transitionHeap = nullptr;
GameMain::LaunchOptions GameMain::s_launchOptions;
s32 GameMain::s_bootStep = 0;
bool GameMain::s_levelReload = false;

namespace {

// The markup tags of the game's texts, in table order: long names, then the
// one-letter forms.
qmTextTagFactoryT<qmTextColorTag> s_fontTag("font");
qmTextTagFactoryT<qmTextShakeTag> s_shakeTag("shake");
qmTextTagFactoryT<qmTextAnimTag> s_imgTag("img");
qmTextTagFactoryT<qmTextWaveTag> s_waveTag("wave");
qmTextTagFactoryT<qmTextColorTag> s_fTag("F");
qmTextTagFactoryT<qmTextShakeTag> s_sTag("S");
qmTextTagFactoryT<qmTextWaveTag> s_wTag("W");
qmTextTagFactory* const s_textTags[] = {&s_fontTag, &s_shakeTag, &s_imgTag, &s_waveTag, &s_fTag, &s_sTag, &s_wTag};

GameMainServices* s_services = nullptr;
// True while the network game of -network runs.
bool s_networkRunning = false;

// The world part of a state's description: the text a world reads first.
const u32 kDescTextSize = qmWorld::kDescPartSize;

// "Language|Lang": each activation moves to the next language of the cycle;
// the value shown is the current language's name.
class LanguageTweak : public qmTweakActionHandler {
public:
    void Execute() override { GameLanguage::SetCurrent(GameLanguage::Next(GameLanguage::GetCurrent())); }
    const char* GetText() const override { return GameLanguage::GetName(GameLanguage::GetCurrent()); }
};

// A "go" button that dumps one heap.
class DumpHeapTweak : public qmTweakActionHandler {
public:
    explicit DumpHeapTweak(qmHeap* (*heap)()) : m_heap(heap) {}
    void Execute() override
    {
        if (qmHeap* heap = m_heap())
            heap->Dump("");
    }
    const char* GetText() const override { return "go"; }

private:
    qmHeap* (*m_heap)();
};

LanguageTweak s_languageTweak;
DumpHeapTweak s_dumpStringTweak(&GameMain::GetStringHeap);
DumpHeapTweak s_dumpMiscTweak([]() { return s_miscHeap; });

// The sound scenes' volume tweaks: music (scene 3), effects (0), voice (1)
// and menu sounds (2).
struct SoundSceneTweak {
    const char* name;
    f32 value;
    qmTweakFloat::ChangeCallback callback;
};
void SetSceneVolume(u32 scene, f32 value)
{
    if (qmSfxScene* sound = qmSfxManager::GetInstance().GetScene(scene))
        sound->SetVolume(value);
}
SoundSceneTweak s_soundSceneTweaks[] = {
    {"Set MUSIC scene volume", 1.0f, [](f32 value) { SetSceneVolume(3, value); }},
    {"Set SFX scene volume", 1.0f, [](f32 value) { SetSceneVolume(0, value); }},
    {"Set VO scene volume", 1.0f, [](f32 value) { SetSceneVolume(1, value); }},
    {"Set MENU scene volume", 1.0f, [](f32 value) { SetSceneVolume(2, value); }},
};

// "SFX|Dump event mem usage" prints the sound memory report; "SFX|Display
// active sounds" lists the playing sounds over the game.
class DumpSoundMemoryTweak : public qmTweakActionHandler {
public:
    void Execute() override { qmSfxDebugUtil::PrintMemoryUsage(); }
    const char* GetText() const override { return "go"; }
};
DumpSoundMemoryTweak s_dumpSoundMemoryTweak;
bool s_displayActiveSounds = false;

// The active-sound display: a column 480 pixels in from the right edge, from
// 10 pixels below the top, a line every 25 pixels.
struct ActiveSoundColumn {
    u32 row = 0;
    void Draw(const char* text)
    {
        const qmVec at = qmDD::ScreenPixelsToUnits(1.0f, -1.0f, 0.0f, -480.0f, 10.0f + 25.0f * row++, 0.0f);
        qmDD::DrawText(at.x, at.y, text, 0xFF00FFFFu, 0.0f, 18);
    }
};

void DrawActiveSounds()
{
    if (!s_displayActiveSounds || !qmDD::GetDebugDraw())
        return;
    qmSfxManager& manager = qmSfxManager::GetInstance();
    ActiveSoundColumn column;
    int channels = 0;
    if (FMOD::System* system = manager.GetSystem())
        system->getChannelsPlaying(&channels);
    char line[48];
    std::snprintf(line, sizeof(line), "Active Channels: %d", channels);
    column.Draw(line);
    for (u32 i = 0; i < manager.GetSceneCount(); ++i) {
        const qmSfxScene* scene = manager.GetScene(i);
        u32 count = 0;
        s32* ids = scene ? scene->GetPlayingEventIds(nullptr, &count) : nullptr;
        qmSfxDebugUtil::FormatSceneSounds(
            ids, count, [](const char* text, void* user) { static_cast<ActiveSoundColumn*>(user)->Draw(text); },
            &column);
        std::free(ids);
    }
}

// True when text contains part, letter case ignored.
bool ContainsNoCase(const char* text, const char* part)
{
    const size_t length = std::strlen(part);
    for (; *text; ++text) {
        size_t i = 0;
        while (i < length && text[i] &&
               std::tolower(static_cast<unsigned char>(text[i])) == std::tolower(static_cast<unsigned char>(part[i])))
            ++i;
        if (i == length)
            return true;
    }
    return length == 0;
}

// True for "localhost" and the 127.0.0.0/8 addresses.
bool IsLoopbackAddress(const char* address)
{
    if (strcasecmp(address, "localhost") == 0)
        return true;
    in_addr parsed;
    return inet_pton(AF_INET, address, &parsed) == 1 && (ntohl(parsed.s_addr) >> 24) == 127;
}

// The network options of the command line: the port, the host's bind
// address, the client's host address. False (reported) when one is refused.
bool ReadNetworkSettings(bool host, GameMainServices::NetworkSettings& settings)
{
    settings.host = host;
    settings.port = GameMain::kNetworkPort;
    if (qmCommandLine::HasOption("networkport")) {
        const char* value = qmCommandLine::GetOption("networkport");
        char* end = nullptr;
        const unsigned long port = value ? std::strtoul(value, &end, 10) : 0;
        if (!value || !std::isdigit(static_cast<unsigned char>(*value)) || *end || port == 0 || port > 65535) {
            qmSystem::DebugPrint("GameMain::Init(ERROR) The option \"networkport\" needs a port from 1 to 65535, not "
                                 "\"%s\"; no network game.\n",
                                 value ? value : "");
            return false;
        }
        settings.port = static_cast<u16>(port);
    }
    if (host) {
        // Loopback unless another address is asked for; the stand-in peer
        // listens on loopback or on every interface.
        if (const char* bind = qmCommandLine::GetOption("networkbind")) {
            if (strcmp(bind, "0.0.0.0") == 0 || strcasecmp(bind, "any") == 0) {
                settings.allowRemote = true;
            } else if (!IsLoopbackAddress(bind)) {
                qmSystem::DebugPrint("GameMain::Init(ERROR) The host listens on loopback or on every interface "
                                     "(\"-networkbind 0.0.0.0\"), not on \"%s\"; no network game.\n",
                                     bind);
                return false;
            }
        } else if (qmCommandLine::HasOption("networkbind")) {
            qmSystem::DebugPrint("GameMain::Init(ERROR) The option \"networkbind\" needs an address; no network game.\n");
            return false;
        }
        return true;
    }
    if (qmCommandLine::HasOption("networkhost")) {
        const char* address = qmCommandLine::GetOption("networkhost");
        if (!address || !*address) {
            qmSystem::DebugPrint("GameMain::Init(ERROR) The option \"networkhost\" needs an address; no network game.\n");
            return false;
        }
        settings.address = address;
        settings.allowRemote = !IsLoopbackAddress(address);
    }
    return true;
}

// The demo level's debug drawing, shown only with the "-debugdraw" option:
// a frame around 90 % of the screen, a circle at its centre and a label with
// the frame time.
void DrawDemoDebug()
{
    static const bool s_enabled = qmCommandLine::HasOption("debugdraw");
    qmDebugDraw* draw = qmDD::GetDebugDraw();
    const geWorld* world = geWorld::GetSingleton();
    if (!s_enabled || !draw || !world || std::strcmp(world->GetLevelName(), "groovedemo") != 0)
        return;
    const qmVec topLeft = qmDD::ScreenPixelsToUnits(-0.9f, -0.9f, 0.0f, 0.0f, 0.0f, 0.0f);
    const qmVec bottomRight = qmDD::ScreenPixelsToUnits(0.9f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f);
    draw->DrawRect(topLeft.x, topLeft.y, 0.0f, bottomRight.x, bottomRight.y, 0.0f, 50.0f, 0xFF40E040u, false);
    draw->DrawEllipse(0.0f, 0.0f, 0.0f, qmDD::PixelsToUnitsX(24.0f), qmDD::PixelsToUnitsX(24.0f), 50.0f,
                      0x80FFFFFFu, false, 24);
    char label[64];
    std::snprintf(label, sizeof(label), "debug draw: frame %.1f ms",
                  static_cast<double>(qmFoundationJob::CurrentFrameTime() * 1000.0f));
    const qmVec at = qmDD::ScreenPixelsToUnits(-0.9f, 0.9f, 0.0f, 8.0f, -32.0f, 0.0f);  // bottom left, inside
    qmDD::DrawText(at.x, at.y, label, 0xFF80FF80u, 0.0f, 18);
}

}  // namespace

const qmWorldFactory* const* GameMain::GetWorldFactoryTable() { return WorldFactoryTable; }

void GameMain::SetServices(GameMainServices* services) { s_services = services; }

GameMainServices& GameMain::GetServices()
{
    static EngineGameMainServices s_engineServices;
    return s_services ? *s_services : s_engineServices;
}

// ---------------------------------------------------------------- Run

int GameMain::Run(int count, char** list)
{
    (void)count;
    (void)list;
    GameMainServices& services = GetServices();
    // Core count, timer, memory.
    services.InitSystem();
    // The engine object: the job pool and its four long-lived jobs.
    if (!services.CreateEngine()) {
        services.ShutdownSystem();
        return 1;
    }
    // The game's three callbacks.
    if (qmFoundationJob* foundation = qmFoundationJob::PeekSingleton()) {
        foundation->SetInitCallback(&GameMain::Init);
        foundation->SetUpdateCallback(&GameMain::Update);
        foundation->SetShutdownCallback(&GameMain::Shutdown);
        foundation->SetPauseQuery(&IsSystemInterruptActive);
    }
    qmGameFlow::SetWorldFactoryTable(WorldFactoryTable);
    InstallEntityFactoryTable();
    // Levels without a player to follow are seen through the demo camera.
    geWorld::SetCameraDriverFactory(&DemoCameraDriver::CreateForLevel);
    CreateHeaps();
    // The pump until the program quits, then the engine goes.
    const int result = services.RunMessagePump();
    services.DeleteEngine();
    services.ShutdownSystem();
    DumpHeaps();
    return result;
}

void GameMain::DumpHeaps()
{
    GameMainServices& services = GetServices();
    services.DumpHeap("Miscellaneous", s_miscHeap);
    services.DumpHeap("Engine", g_engineHeap);
    services.DumpHeap("MCP", g_mcpHeap);
    services.DumpHeap("VRAM", g_vramHeap);
    services.DumpHeap("Sound", g_soundHeap);
    services.DumpHeap("Physics", g_physicsHeap);
    services.DumpHeap("Lua", g_luaHeap);
}

void GameMain::CreateHeaps()
{
    // "String heap": every qmString buffer comes from it. Made once.
    QM_ASSERT_TEXT(!s_stringBuffer, "! g_pStringBuffer");
    QM_ASSERT_TEXT(!s_stringHeap, "! g_pStringHeap");
    if (!s_stringBuffer && !s_stringHeap) {
        s_stringBuffer = QM_ALLOC_ALIGNED(s_miscHeap, kStringHeapSize, 1024);
        if (s_stringBuffer) {
            qmHeap::SetAllocName(s_stringBuffer, "String heap buffer");
            s_stringHeap = QM_NEW(s_miscHeap) qmHeap();
            if (s_stringHeap && s_stringHeap->InitInPlace(s_stringBuffer, kStringHeapSize, "String heap"))
                qmString::SetStringHeap(s_stringHeap);
        }
    }

    // "TransitionHeap": the game flow's transition fades come from it.
    if (!s_transitionHeap) {
        void* transitionBuffer = QM_ALLOC_ALIGNED(s_miscHeap, kTransitionHeapSize, 1024);
        if (transitionBuffer) {
            qmHeap::SetAllocName(transitionBuffer, "TransitionHeap");
            qmHeap* top = qmGetCurrentHeap();
            s_transitionHeap = QM_NEW(top ? top : s_miscHeap) qmHeap();
            if (s_transitionHeap &&
                s_transitionHeap->InitInPlace(transitionBuffer, kTransitionHeapSize, "TransitionHeap"))
                qmGameFlow::SetTransitionHeap(s_transitionHeap);
        }
    }

    // The markup tags of the game's texts.
    qmTextFormatter::SetTagTable(s_textTags, static_cast<s32>(sizeof(s_textTags) / sizeof(s_textTags[0])));

    // The pause heap, the network layer's allocations (the Net heap, the
    // Miscellaneous heap without one) and the game's small-block pools.
    if (!PauseHeap::s_pHeap)
        PauseHeap::Init(kPauseHeapSize);
    RakNet::AllocationHooks netHooks;
    netHooks.allocate = &qmNetAlloc;
    netHooks.allocateDebug = &qmNetAllocDebug;
    netHooks.reallocate = &qmNetRealloc;
    netHooks.free = &qmNetFree;
    RakNet::SetAllocationHooks(netHooks);
    GamePoolAllocators::Install();

    // The process-wide allocators every signal and observer takes its
    // connection records from.
    qmSignalAllocators::Install(s_miscHeap);
}

// ---------------------------------------------------------------- Init

bool GameMain::WaitForPak(const char* name)
{
    GameMainServices& services = GetServices();
    const u64 start = services.GetMilliseconds();
    for (;;) {
        const GameMainServices::PakState state = services.GetPakState(name);
        if (state == GameMainServices::ePak_Loaded)
            return true;
        if (state == GameMainServices::ePak_Failed) {
            qmSystem::DebugPrint("GameMain::Init(ERROR) Package \"%s\" could not be loaded, start-up cannot continue.\n",
                                 name);
            return false;
        }
        if (services.IsQuitting())
            return false;
        if (services.GetMilliseconds() - start >= services.GetWaitLimitMs()) {
            qmSystem::DebugPrint(
                "GameMain::Init(ERROR) Waited %u ms for the package \"%s\", start-up cannot continue.\n",
                services.GetWaitLimitMs(), name);
            return false;
        }
        services.IdleFrame();
    }
}

bool GameMain::PreloadCollectibleMeshes()
{
    GameMainServices& services = GetServices();
    const char* files[kMaxCollectibleFiles];
    const u32 count = services.GetPakFiles(kCollectiblePak, files, kMaxCollectibleFiles);
    for (u32 i = 0; i < count; ++i)
        services.PreloadAnimMesh(files[i]);
    services.ResolvePreloads();
    const u64 start = services.GetMilliseconds();
    while (!services.FinishPendingLoads()) {
        if (services.IsQuitting())
            return false;
        if (services.GetMilliseconds() - start >= services.GetWaitLimitMs()) {
            qmSystem::DebugPrint("GameMain::Init(ERROR) Waited %u ms for the models of \"%s\", start-up cannot "
                                 "continue.\n",
                                 services.GetWaitLimitMs(), kCollectiblePak);
            return false;
        }
        services.IdleFrame();
    }
    qmSystem::DebugPrint("GameMain: %u models of \"%s\" preloaded.\n", count, kCollectiblePak);
    return true;
}

bool GameMain::Init()
{
    GameMainServices& services = GetServices();
    s_bootStep = 0;
    // The collectibles' package, waited for with idle frames.
    services.RequestLoadPak(kCollectiblePak);
    if (!WaitForPak(kCollectiblePak))
        return false;
    // The game's Lua functions.
    services.RegisterLuaBindings();
    // The profile folder.
    services.InitProfile(kProfileFolder);
    // The render passes (made already by the engine: nothing changes).
    services.CreateDefaultPasses();
    // The debug draw on the "Engine HUD" pass.
    services.InitDebugDraw();
    // The debug tweaks; the tweak menu stays closed until its toggle
    // opens it.
    qmTweakManager* tweaks = services.GetTweakManager();
    RegisterDebugTweaks(tweaks);
    if (tweaks)
        tweaks->Hide();
    // The save block and its tweaks.
    services.InitSaveGame();
    // Sound: the manager with its four scenes and the project; without them
    // the game goes on silent.
    services.StartSound();
    // The collectibles' models stay; their package goes.
    if (!PreloadCollectibleMeshes())
        return false;
    services.RequestUnloadPak(kCollectiblePak);
    RegisterSoundTweaks();
    // Transitions in the "Overlay" pass and the game flow's callbacks.
    qmGameFlow& gameFlow = qmGameFlow::GetInstance();
    services.InitTransitions(gameFlow);
    gameFlow.SetPreUpdateCallback(nullptr);
    gameFlow.SetPostUpdateCallback(&GameMain::PostWorldUpdate);
    gameFlow.SetChangeRequestedCallback(nullptr);
    gameFlow.SetStateExitCallback(&GameMain::OnWorldsDestroyed);
    gameFlow.SetStateEnterCallback(&GameMain::OnBeforeWorldCreate);
    // The command line.
    s_launchOptions = ReadLaunchOptions();
    // The network game of -network, before the first world.
    s_networkRunning = false;
    if (s_launchOptions.m_networkMode != 0) {
        const GameMainServices::NetworkSettings& network = s_launchOptions.m_network;
        if (network.host)
            qmSystem::DebugPrint("GameMain: network game: hosting on port %u, %s\n", (unsigned)network.port,
                                 network.allowRemote ? "every interface (peers on other machines accepted)"
                                                     : "loopback (this machine only)");
        else
            qmSystem::DebugPrint("GameMain: network game: joining the host at %s:%u%s\n", network.address,
                                 (unsigned)network.port, network.allowRemote ? " (on another machine)" : "");
        s_networkRunning = services.StartNetwork(network);
        if (!s_networkRunning)
            qmSystem::DebugPrint("GameMain::Init(ERROR) The network game could not start; the game goes on alone.\n");
    }
    // Closing the window reaches the game.
    services.RegisterQuitCallback(&GameMain::OnQuitRequest);
    // The next world rebuilds the level data and unloads its packages after
    // a reload request.
    geWorld::SetLevelReloadQuery(&GameMain::IsLevelReloadRequested);
    // The game's package loader.
    services.CreatePakLoader();
    ChooseInitialState();
    if (!s_launchOptions.m_previewModel)
        s_launchOptions.m_previewModel = kDefaultPreviewModel;
    return true;
}

void GameMain::RegisterDebugTweaks(qmTweakManager* tweaks)
{
    if (!tweaks)
        return;
    tweaks->AddAction("Language", "Lang", &s_languageTweak);
    tweaks->AddAction("", "~ Dump String", &s_dumpStringTweak);
    tweaks->AddAction("", "~ Dump Misc", &s_dumpMiscTweak);
}

void GameMain::RemoveDebugTweaks(qmTweakManager* tweaks)
{
    if (!tweaks)
        return;
    tweaks->Remove("Language", "Lang");
    tweaks->Remove("", "~ Dump String");
    tweaks->Remove("", "~ Dump Misc");
}

void GameMain::RegisterSoundTweaks()
{
    // The sound scenes' volume tweaks; the debug draw starts again on its
    // pass.
    GameMainServices& services = GetServices();
    if (qmTweakManager* tweaks = services.GetTweakManager()) {
        for (SoundSceneTweak& tweak : s_soundSceneTweaks)
            if (qmTweakFloat* item = tweaks->AddFloat("SFX", tweak.name, &tweak.value))
                item->SetChangeCallback(tweak.callback);
    }
    services.ShutdownDebugDraw();
    services.InitDebugDraw();
    if (qmTweakManager* tweaks = services.GetTweakManager()) {
        tweaks->AddBool("SFX", "Display active sounds", &s_displayActiveSounds);
        tweaks->AddAction("SFX", "Dump event mem usage", &s_dumpSoundMemoryTweak);
    }
}

GameMain::LaunchOptions GameMain::ReadLaunchOptions()
{
    LaunchOptions options;
    qmGameFlow& gameFlow = qmGameFlow::GetInstance();
    options.m_initialState = gameFlow.FindGameState(kBlankStateName);
    if (qmCommandLine::HasOption("preview")) {
        const char* value = qmCommandLine::GetOption("preview");
        if (value && ContainsNoCase(value, ".gr2")) {
            options.m_previewModel = value;
            options.m_previewBaseRig = qmCommandLine::GetOption("baserig");
        } else if (value && *value) {
            options.m_previewLevel = value;
            // The level's name becomes the description text of "Level
            // Preview", which names the level its world loads. The table
            // lives as long as the game flow keeps it.
            const s32 preview = gameFlow.FindGameState(kLevelPreviewStateName);
            const qmGameStateRecord record = gameFlow.GetGameStateRecord(preview);
            if (preview < 0 || !record.m_worldDesc || record.m_worldDescSize < kDescTextSize) {
                qmSystem::DebugPrint("GameMain::Init(ERROR) There is no game state \"%s\" to preview \"%s\" in.\n",
                                     kLevelPreviewStateName, value);
            } else {
                char* text = static_cast<char*>(const_cast<void*>(record.m_worldDesc));
                std::snprintf(text, kDescTextSize, "%s", value);
            }
        } else {
            qmSystem::DebugPrint("GameMain::Init(ERROR) The option \"preview\" needs a model file or a level name.\n");
        }
    } else if (qmCommandLine::HasOption("network")) {
        const char* value = qmCommandLine::GetOption("network");
        options.m_networkMode = value && ContainsNoCase(value, "host") ? 1 : 2;
        if (!ReadNetworkSettings(options.m_networkMode == 1, options.m_network))
            options.m_networkMode = 0;
        if (const char* level = qmCommandLine::GetOption("level")) {
            const s32 index = gameFlow.FindGameState(level);
            if (index >= 0)
                options.m_initialState = index;
            else
                qmSystem::DebugPrint("GameMain::Init(ERROR) There is no game state \"%s\".\n", level);
        }
    }
    return options;
}

s32 GameMain::GetBootTargetState()
{
    const qmGameFlow& gameFlow = qmGameFlow::GetInstance();
    const s32 blank = gameFlow.FindGameState(kBlankStateName);
    s32 target = blank;
    if (const char* name = qmCommandLine::GetOption("gamestate")) {
        const s32 index = gameFlow.FindGameState(name);
        if (index < 0)
            qmSystem::DebugPrint("GameMain(ERROR) There is no game state \"%s\"; starting with \"%s\".\n", name,
                                 kBlankStateName);
        else if (!gameFlow.CanEnterGameState(index))
            // A state the game cannot enter would leave it on a black screen.
            qmSystem::DebugPrint("GameMain(ERROR) Game state \"%s\" cannot be entered; starting with \"%s\".\n",
                                 gameFlow.GetGameStateRecord(index).m_name, kBlankStateName);
        else
            target = index;
    }
    if (target == blank && !gameFlow.CanEnterGameState(blank))
        return -1;
    return target;
}

void GameMain::ChooseInitialState()
{
    GameMainServices& services = GetServices();
    qmGameFlow& gameFlow = qmGameFlow::GetInstance();
    if (!s_launchOptions.m_previewModel) {
        // A preview level is reached through "Level Preview"; otherwise the
        // boot moves on to "BlankState" or the state named by -gamestate.
        s32 target = s_launchOptions.m_previewLevel ? gameFlow.FindGameState(kLevelPreviewStateName)
                                                    : GetBootTargetState();
        // In network mode "level" names the initial state, unless
        // "gamestate" does.
        const s32 levelState = s_launchOptions.m_initialState;
        if (!s_launchOptions.m_previewLevel && !qmCommandLine::HasOption("gamestate") && levelState >= 0 &&
            levelState != gameFlow.FindGameState(kBlankStateName))
            target = levelState;
        if (target >= 0 && !gameFlow.CanEnterGameState(target)) {
            qmSystem::DebugPrint("GameMain(ERROR) Game state \"%s\" cannot be entered; starting with \"%s\".\n",
                                 gameFlow.GetGameStateRecord(target).m_name, kBlankStateName);
            target = gameFlow.CanEnterGameState(gameFlow.FindGameState(kBlankStateName))
                         ? gameFlow.FindGameState(kBlankStateName)
                         : -1;
        }
        if (target < 0)
            qmSystem::DebugPrint("GameMain(ERROR) There is no game state for \"%s\" to move on to.\n",
                                 kDevInitStateName);
        else
            services.InstallDevBoot(&GameMain::BootReadyCallback, gameFlow.GetGameStateRecord(target).m_name);
    }
    const s32 devInit = gameFlow.FindGameState(kDevInitStateName);
    if (devInit < 0 || !gameFlow.CanEnterGameState(devInit)) {
        qmSystem::DebugPrint("GameMain(ERROR) The game state \"%s\" cannot be entered; the game has no state to start "
                             "with.\n",
                             kDevInitStateName);
        return;
    }
    gameFlow.ChangeGameState(devInit, nullptr, nullptr, nullptr);
}

bool GameMain::BootReadyCallback(bool start)
{
    // The save block's load starts here and step 0 waits for it (a failed
    // load does not stop the boot); step 1 waits for the sound preloads.
    GameMainServices& services = GetServices();
    if (start)
        services.StartSaveGameLoad();
    if (s_bootStep == 0) {
        if (!services.IsSaveGameLoading())
            s_bootStep = 1;
        return false;
    }
    return services.IsSoundPreloadFinished();
}

// ---------------------------------------------------------------- frames

void GameMain::Update()
{
    // The save-game jobs (the rumble manager and the leaderboards join them
    // once they exist).
    GetServices().UpdateSaveGame();
    GetServices().UpdateSound(qmFoundationJob::CurrentFrameTime());
    if (s_networkRunning)
        GetServices().UpdateNetwork(qmFoundationJob::CurrentFrameTime());
}

void GameMain::PostWorldUpdate()
{
    DrawDemoDebug();
    DrawActiveSounds();
    GetServices().UpdateDebugDraw(qmFoundationJob::CurrentFrameTime());
}

void GameMain::OnWorldsDestroyed()
{
    // The world's sounds end with it.
    GetServices().StopWorldSounds();
    // Script threads of the state being left end with it.
    if (lua_State* state = qmScript::GetState())
        qmScript::CallFunction(state, "clearCoroutines");
}

void GameMain::OnBeforeWorldCreate(s32 previous, s32 next)
{
    (void)previous;
    const qmGameStateRecord record = qmGameFlow::GetInstance().GetGameStateRecord(next);
    qmSystem::DebugPrint("GameMain: entering game state \"%s\" (%d)\n", record.m_name ? record.m_name : "", next);
    // Peers construct each other's objects only in the same world.
    if (s_networkRunning)
        GetServices().SetNetworkWorldId(static_cast<u8>(next));
    if (s_levelReload) {
        // The world about to be made rebuilds the level data itself; no
        // build command runs outside the program.
        qmSystem::DebugPrint("GameMain: the level data of \"%s\" is rebuilt by its world.\n",
                             record.m_name ? record.m_name : "");
    }
}

void GameMain::OnQuitRequest(s32 value)
{
    (void)value;
    qmGameFlow& gameFlow = qmGameFlow::GetInstance();
    const s32 quit = gameFlow.FindGameState(kQuitStateName);
    if (quit < 0 || !gameFlow.CanEnterGameState(quit)) {
        qmSystem::DebugPrint("GameMain::OnQuitRequest(ERROR) The game state \"%s\" cannot be entered; quitting at "
                             "once.\n",
                             kQuitStateName);
        GetServices().QuitProgram();
        return;
    }
    if (gameFlow.IsTransitioning()) {
        // The running transition ends in "Quit" instead: the pending state
        // replaces its target, or follows it once it has been applied. The
        // next world must not wait for a save first.
        geWorld::SetWaitForSave(false);
        qmSystem::DebugPrint("GameMain: quit requested; the running transition ends in \"%s\".\n", kQuitStateName);
        if (qmTransitionWorld* transition = gameFlow.GetTransitionWorld())
            transition->SetPendingState(quit);
        return;
    }
    qmSystem::DebugPrint("GameMain: quit requested; fading to \"%s\".\n", kQuitStateName);
    gameFlow.ChangeGameStateWithFade(quit);
}

// ---------------------------------------------------------------- Shutdown

void GameMain::Shutdown()
{
    GameMainServices& services = GetServices();
    services.UnregisterQuitCallback(&GameMain::OnQuitRequest);
    // The peers hear that this one leaves before the worlds go.
    if (s_networkRunning)
        services.ShutdownNetwork();
    s_networkRunning = false;
    PauseHeap::Shutdown();
    services.ShutdownSaveGame();
    RemoveDebugTweaks(services.GetTweakManager());
    if (qmTweakManager* tweaks = services.GetTweakManager()) {
        for (const SoundSceneTweak& tweak : s_soundSceneTweaks)
            tweaks->Remove("SFX", tweak.name);
        tweaks->Remove("SFX", "Display active sounds");
        tweaks->Remove("SFX", "Dump event mem usage");
    }
    services.ShutdownDebugDraw();
    services.ShutdownSound();
    services.DeletePakLoader();
}
