// GameMain: the game's entry and its application glue. Run brings the engine
// up, installs the three foundation-job callbacks (Init once the engine's
// services are up, Update every unpaused frame, Shutdown first when the loop
// ends), carves the game's heaps and runs the message pump; at exit it dumps
// the heaps. Init also fills the game flow's callbacks, reads the command
// line and enters "Dev Init", whose boot callback lets the game finish
// loading before the world moves on to its target state ("BlankState", or
// the state named by -gamestate).
//
// Every call outside the game application goes through GameMainServices, in
// the order of the steps below; the services of later parts of the game
// (sound, save game, settings, leaderboards, menus) join the order as they
// come.
//
// Game thread, apart from Run (main thread).
#pragma once

#include "app/GameMainServices.h"
#include "base/qmTypes.h"
#include "core/PauseHeap.h"

class qmHeap;
class qmTweakManager;
class qmWorldFactory;

class GameMain {
public:
    // What the command line asks of the game (read by Init).
    struct LaunchOptions {
        // "preview" naming a ".gr2" model, and "baserig" with it.
        const char* m_previewModel = nullptr;
        const char* m_previewBaseRig = nullptr;
        // "preview" with any other value: a level for "Level Preview".
        const char* m_previewLevel = nullptr;
        // "network": 1 host (its value contains "host"), 2 client, 0 none
        // (also when the network options below are refused).
        s32 m_networkMode = 0;
        // "networkport" (kNetworkPort without); the host's "networkbind"
        // (loopback without; "0.0.0.0" or "any": every interface, remote
        // peers accepted); the client's "networkhost" (127.0.0.1 without;
        // an address elsewhere allows remote peers).
        GameMainServices::NetworkSettings m_network;
        // "BlankState", or in network mode the state named by "level".
        s32 m_initialState = -1;
    };

    static constexpr const char* kBlankStateName = "BlankState";
    static constexpr const char* kDevInitStateName = "Dev Init";
    static constexpr const char* kQuitStateName = "Quit";
    static constexpr const char* kLevelPreviewStateName = "Level Preview";
    static constexpr const char* kCollectiblePak = "collectible.pak";
    static constexpr const char* kDefaultPreviewModel = "global/korrin_static.gr2";
    static constexpr const char* kProfileFolder = "Brassvale";
    static const u16 kNetworkPort = 27960;

    static const unsigned kStringHeapSize = 0x1e000;
    static const unsigned kTransitionHeapSize = 0x40000;
    static const unsigned kPauseHeapSize = 204800;
    // Files of "collectible.pak" preloaded at most.
    static const u32 kMaxCollectibleFiles = 64;

    // The game's entry, called by WinMain with the command line as a list of
    // texts: the whole life of the game. Returns the pump's result (0 =
    // success; 1 when start-up failed).
    static int Run(int count, char** list);

    // Foundation job callbacks (game thread). Init answers false when
    // start-up cannot complete (a wait passed its limit).
    static bool Init();
    static void Update();
    static void Shutdown();

    // The game's heaps and the text markup tags; once, before the loop.
    static void CreateHeaps();
    // The heap reports at exit: Miscellaneous, Engine, MCP, VRAM, Sound,
    // Physics, Lua.
    static void DumpHeaps();

    // qmGameFlow callbacks.
    static void PostWorldUpdate();
    static void OnWorldsDestroyed();
    static void OnBeforeWorldCreate(s32 previous, s32 next);
    // "Dev Init"'s boot callback: true once loading has finished. Nothing of
    // what it waits for (the save block, the sound preloads) exists yet, so
    // each step answers ready.
    static bool BootReadyCallback(bool start);
    // The platform's quit request (the window closed, SIGINT, SIGTERM): a
    // running transition is redirected to "Quit", else a fade to "Quit".
    static void OnQuitRequest(s32 value);

    // The launch options from the parsed command line; a preview
    // level is written into the description text of "Level Preview".
    static LaunchOptions ReadLaunchOptions();
    static const LaunchOptions& GetLaunchOptions() { return s_launchOptions; }
    // The state "Dev Init" moves on to: the -gamestate state when the table
    // has it and it can be entered, else "BlankState" (-1 when neither).
    static s32 GetBootTargetState();
    // The boot callback and target (none while previewing a model),
    // then "Dev Init" without transition objects.
    static void ChooseInitialState();

    // "Language|Lang", "~ Dump String", "~ Dump Misc".
    static void RegisterDebugTweaks(qmTweakManager* tweaks);
    static void RemoveDebugTweaks(qmTweakManager* tweaks);

    // The world factory table the game flow makes worlds with, indexed by
    // world type (GAMESTATETYPE_COUNT entries; types the game has no world
    // for are null).
    static const qmWorldFactory* const* GetWorldFactoryTable();

    // The services (null restores the engine's).
    static void SetServices(GameMainServices* services);
    static GameMainServices& GetServices();

    // Set by the reload console commands: the next world rebuilds its level
    // data.
    static void SetLevelReloadRequested(bool requested) { s_levelReload = requested; }
    static bool IsLevelReloadRequested() { return s_levelReload; }

    static qmHeap* GetStringHeap() { return s_stringHeap; }
    static qmHeap* GetTransitionHeap() { return s_transitionHeap; }
    static qmHeap* GetPauseHeap() { return PauseHeap::s_pHeap; }

private:
    // Polls the package until it is listed as loaded, with idle frames
    // between checks; false (reported) when it failed or the limit passed.
    static bool WaitForPak(const char* name);
    // Every file of "collectible.pak" as a persistent animated mesh,
    // then waits (idle frames) until the mesh manager has them ready.
    static bool PreloadCollectibleMeshes();
    static void RegisterSoundTweaks();

    static void* s_stringBuffer;
    static qmHeap* s_stringHeap;
    static qmHeap* s_transitionHeap;
    static LaunchOptions s_launchOptions;
    static s32 s_bootStep;
    static bool s_levelReload;
};
