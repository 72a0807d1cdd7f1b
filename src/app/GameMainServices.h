// GameMainServices: every call GameMain's start-up, frames and shutdown make
// outside the game application, one operation each, so that the order of
// GameMain's steps is its own and can be followed call by call. The game
// runs on EngineGameMainServices (the engine's services); tests give GameMain
// a recording stand-in (GameMain::SetServices).
//
// Game thread, apart from the Run steps (main thread).
#pragma once

#include "base/qmTypes.h"

class qmGameFlow;
class qmHeap;
class qmTweakManager;

class GameMainServices {
public:
    enum PakState { ePak_NotLoaded = 0, ePak_Loaded = 1, ePak_Failed = 2 };
    typedef bool (*BootCallback)(bool start);
    typedef void (*QuitCallback)(s32 value);

    virtual ~GameMainServices() = default;

    // ---- Run (main thread)
    virtual void InitSystem() = 0;
    // The engine object and its job pool; false when it could not be made.
    virtual bool CreateEngine() = 0;
    // The message pump until the program quits; its result.
    virtual int RunMessagePump() = 0;
    virtual void DeleteEngine() = 0;
    virtual void ShutdownSystem() = 0;
    virtual void DumpHeap(const char* name, qmHeap* heap) = 0;

    // ---- packages and waits
    virtual bool RequestLoadPak(const char* name) = 0;
    virtual void RequestUnloadPak(const char* name) = 0;
    virtual PakState GetPakState(const char* name) = 0;
    // The names of a loaded package's files (at most listSize); the count.
    virtual u32 GetPakFiles(const char* name, const char** list, u32 listSize) = 0;
    // One frame handed to the render side while the game thread waits.
    virtual void IdleFrame() = 0;
    // A clock in milliseconds for the waits' limits.
    virtual u64 GetMilliseconds() = 0;
    virtual u32 GetWaitLimitMs() = 0;
    // True once the program is quitting (a wait then gives up at once).
    virtual bool IsQuitting() = 0;

    // ---- start-up steps
    virtual void RegisterLuaBindings() = 0;
    virtual void InitProfile(const char* gameFolder) = 0;
    virtual void CreateDefaultPasses() = 0;
    virtual void InitDebugDraw() = 0;
    virtual void UpdateDebugDraw(f32 seconds) = 0;
    virtual void ShutdownDebugDraw() = 0;
    // The tweak tree (null without one).
    virtual qmTweakManager* GetTweakManager() = 0;
    virtual void PreloadAnimMesh(const char* fileName) = 0;
    virtual void ResolvePreloads() = 0;
    virtual bool FinishPendingLoads() = 0;
    virtual void InitTransitions(qmGameFlow& gameFlow) = 0;
    virtual void RegisterQuitCallback(QuitCallback callback) = 0;
    virtual void UnregisterQuitCallback(QuitCallback callback) = 0;
    // The game's package loader ("Global Pak Loader").
    // The save block (its set-up with its tweaks, the per-frame save jobs,
    // the boot's load and the end); without a save game they do nothing and
    // the load is never running.
    virtual void InitSaveGame() {}
    // Sound: the sound manager with its four scenes and the project
    // "sound.fev" from "sound.pak" (false, after a report, when the game
    // goes on silent), its per-frame update, whether the boot's sound
    // preloads have finished, the world scene's stop when worlds go, and
    // the end. Without sound they do nothing and preloads are finished.
    virtual bool StartSound() { return false; }
    virtual void UpdateSound(f32 seconds) { (void)seconds; }
    virtual bool IsSoundPreloadFinished() { return true; }
    virtual void StopWorldSounds() {}
    virtual void ShutdownSound() {}
    virtual void UpdateSaveGame() {}
    virtual void ShutdownSaveGame() {}
    virtual void StartSaveGameLoad() {}
    virtual bool IsSaveGameLoading() { return false; }
    virtual void CreatePakLoader() = 0;
    virtual void DeletePakLoader() = 0;
    // The "Dev Init" world's boot callback and target state.
    virtual void InstallDevBoot(BootCallback callback, const char* targetState) = 0;
    // Ends the program through the job pool's orderly shutdown.
    virtual void QuitProgram() = 0;

    // ---- network game (network mode only)
    struct NetworkSettings {
        // Hosts (listening on port), or joins the host at address:port.
        bool host = false;
        const char* address = "127.0.0.1";
        u16 port = 0;
        // Peers on other machines: the host listens on every interface, a
        // client may reach a host elsewhere.
        bool allowRemote = false;
    };
    // Makes the network game on the Net heap with the game's replicable
    // entity types and starts it; false (reported) when it cannot start.
    virtual bool StartNetwork(const NetworkSettings& settings) { return (void)settings, false; }
    virtual void UpdateNetwork(f32 seconds) { (void)seconds; }
    // The id constructions carry: peers construct only in the same world.
    virtual void SetNetworkWorldId(u8 worldId) { (void)worldId; }
    virtual void ShutdownNetwork() {}
};
