/*
 * Implements the game's services by forwarding each call to an engine subsystem, mostly through
 * static functions or singletons. Two pieces of state live in the object. The engine is built by
 * placement new in memory from malloc, and is torn down by an explicit destructor call and then
 * free. The network game sits in m_network from StartNetwork until ShutdownNetwork. StartSound
 * starts the sound manager and then polls the sound package with idle frames until it loads,
 * fails, the program quits or the startup wait limit runs out. All waits measure time with
 * GetMilliseconds.
 */
#include "app/EngineGameMainServices.h"

#include <cstdlib>
#include <new>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "base/qmWaitLimits.h"
#include "core/PakLoader.h"
#include "files/qmFileSystem.h"
#include "files/qmFileSystemJob.h"
#include "framework/qmDevBootWorld.h"
#include "framework/qmGameFlow.h"
#include "game/DemoNetEntity.h"
#include "game/SaveGame.h"
#include "input/qmPlatform.h"
#include "jobs/qmMCP.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "network/qmNetObjectInterface.h"
#include "network/qmNetwork.h"
#include "profile/qmProfileManager.h"
#include "render/qmDD.h"
#include "render/qmMeshManager.h"
#include "render/qmRenderPasses.h"
#include "script/LuaBindings.h"
#include "shell/qmEngineLite.h"
#include "shell/qmFoundationJob.h"
#include "sound/qmSfxManager.h"
#include "sound/qmSfxScene.h"
#include "tweak/qmTweakManager.h"

namespace {
// The platform callback type of a quit request.
const u32 kQuitRequestCallback = 3;
}  // namespace

void EngineGameMainServices::InitSystem() { qmSystem::Init(); }

// If malloc fails, this returns false and m_engine stays null. RunMessagePump then returns 1, and
// DeleteEngine only frees a null block, which free ignores.
bool EngineGameMainServices::CreateEngine()
{
    // The engine object comes from the C runtime: it owns the pool that the
    // heaps' users run on.
    m_engineMemory = std::malloc(sizeof(qmEngineLite));
    QM_ASSERT(m_engineMemory);
    if (!m_engineMemory)
        return false;
    m_engine = new (m_engineMemory) qmEngineLite();
    return true;
}

// Without an engine there is no pump to run, and 1 stands as the program's result.
int EngineGameMainServices::RunMessagePump() { return m_engine ? m_engine->Run() : 1; }

void EngineGameMainServices::DeleteEngine()
{
    // The destructor is called by hand because the object was built with placement new, so delete
    // must not be used on it.
    if (m_engine)
        m_engine->~qmEngineLite();
    std::free(m_engineMemory);
    // Both pointers are cleared so that a second DeleteEngine neither destroys nor frees twice.
    m_engine = nullptr;
    m_engineMemory = nullptr;
}

void EngineGameMainServices::ShutdownSystem() { qmSystem::Shutdown(); }

// The name is ignored. Null heaps and heaps not yet initialised are skipped, so this can run after
// their owners are gone.
void EngineGameMainServices::DumpHeap(const char* name, qmHeap* heap)
{
    (void)name;
    if (heap && heap->IsInitialised())
        heap->Dump("");
}

bool EngineGameMainServices::RequestLoadPak(const char* name) { return qmFileSystemJob::RequestLoadPak(name, 0); }

void EngineGameMainServices::RequestUnloadPak(const char* name) { qmFileSystemJob::RequestUnloadPak(name); }

// Any state other than loaded or failed, including a table whose lock is busy, maps to
// ePak_NotLoaded. Callers therefore keep polling.
GameMainServices::PakState EngineGameMainServices::GetPakState(const char* name)
{
    // Only tries the table's lock: a busy table counts as not yet.
    switch (qmFileSystemJob::GetPackageState(name, false)) {
    case qmFileSystemJob::ePackageState_Loaded: return ePak_Loaded;
    case qmFileSystemJob::ePackageState_Failed: return ePak_Failed;
    default: return ePak_NotLoaded;
    }
}

// The list is all or nothing. For example, a package with 40 files and a listSize of 32 prints the
// error and returns 0, with no partial list. An empty package returns 0 without asking for the
// list.
u32 EngineGameMainServices::GetPakFiles(const char* name, const char** list, u32 listSize)
{
    const u32 count = qmFileSystem::GetFileCount(name);
    if (count > listSize) {
        qmSystem::DebugPrint("GameMain::Init(ERROR) \"%s\" holds %u files, more than the %u the game preloads; none "
                             "is preloaded.\n",
                             name, count, listSize);
        return 0;
    }
    return count ? qmFileSystem::GetFileList(name, list, listSize) : 0;
}

void EngineGameMainServices::IdleFrame()
{
    // Before the foundation job exists, an idle frame does nothing.
    if (qmFoundationJob* foundation = qmFoundationJob::PeekSingleton())
        foundation->IdleFrame();
}

u64 EngineGameMainServices::GetMilliseconds()
{
    // The start tick is taken on the first call and shared by every caller. The first call returns
    // 0, and later calls count from it.
    static const u64 s_start = qmSystem::GetTicks();
    // Seconds are scaled to milliseconds and truncated: 1.2345 s gives 1234.
    return static_cast<u64>(qmSystem::TicksToSeconds(s_start, qmSystem::GetTicks()) * 1000.0f);
}

u32 EngineGameMainServices::GetWaitLimitMs() { return qmWaitLimits::GetStartupMs(); }

bool EngineGameMainServices::IsQuitting()
{
    const qmFoundationJob* foundation = qmFoundationJob::PeekSingleton();
    const qmMCP* pool = qmMCP::PeekSingleton();
    // A quit request from either the foundation job or the job pool counts as quitting.
    return (foundation && foundation->IsQuitRequested()) || (pool && pool->IsQuitting());
}

void EngineGameMainServices::RegisterLuaBindings() { LuaBindings::Register(qmGameFlow::GetInstance()); }

void EngineGameMainServices::InitProfile(const char* gameFolder) { qmProfileManager::Init(gameFolder); }

void EngineGameMainServices::CreateDefaultPasses() { qmRenderPasses::CreateDefaultPasses(); }

void EngineGameMainServices::InitDebugDraw() { qmDD::Init(qmRenderPasses::GetPass(qmRenderPasses::kPass_EngineHUD)); }

void EngineGameMainServices::UpdateDebugDraw(f32 seconds) { qmDD::Update(seconds); }

void EngineGameMainServices::ShutdownDebugDraw() { qmDD::Shutdown(); }

qmTweakManager* EngineGameMainServices::GetTweakManager() { return qmTweakManager::GetInstance(); }

void EngineGameMainServices::PreloadAnimMesh(const char* fileName)
{
    qmMeshManager::PreloadAnimMesh(fileName, true, true, nullptr, 0, nullptr);
}

void EngineGameMainServices::ResolvePreloads() { qmMeshManager::ResolvePreloads(); }

bool EngineGameMainServices::FinishPendingLoads() { return qmMeshManager::FinishPendingLoads(); }

void EngineGameMainServices::InitTransitions(qmGameFlow& gameFlow)
{
    gameFlow.InitTransitions(qmRenderPasses::GetPass(qmRenderPasses::kPass_Overlay));
}

void EngineGameMainServices::RegisterQuitCallback(QuitCallback callback)
{
    qmPlatform::RegisterCallback(kQuitRequestCallback, callback);
}

void EngineGameMainServices::UnregisterQuitCallback(QuitCallback callback)
{
    qmPlatform::UnregisterCallback(kQuitRequestCallback, callback);
}

bool EngineGameMainServices::StartSound()
{
    // Scene 0: effects in the world (the one with the listener), 1: voice,
    // 2: menu sounds, 3: music.
    static const u32 kSlots[4] = {256, 8, 8, 2};
    // There are four scenes: 256 slots for world effects, 8 for voice, 8 for menu sounds and 2 for
    // music, all with mode 1.
    static const s32 kModes[4] = {1, 1, 1, 1};
    static const char* const kSoundPak = "sound.pak";
    qmSfxManager& sound = qmSfxManager::GetInstance();
    if (!sound.Init(4, kSlots, kModes, 1)) {
        qmSystem::DebugPrint("GameMain::Init(ERROR) The sound manager could not start; the game goes on without "
                             "sound.\n");
        return false;
    }
    // The project and its samples are read from the package, which stays.
    RequestLoadPak(kSoundPak);
    // This loop leaves on loaded, failed, quitting or timeout. In each case except loaded, the
    // state is not ePak_Loaded, so the check below reports the failure.
    const u64 start = GetMilliseconds();
    PakState state = GetPakState(kSoundPak);
    while (state != ePak_Loaded && state != ePak_Failed && !IsQuitting() &&
           GetMilliseconds() - start < GetWaitLimitMs()) {
        IdleFrame();
        state = GetPakState(kSoundPak);
    }
    sound.SetFilePackage("sound");
    // Short-circuit evaluation means the project is loaded only from a package that has finished
    // loading.
    if (state != ePak_Loaded || !sound.LoadProject("sound.fev")) {
        qmSystem::DebugPrint("GameMain::Init(ERROR) The sound project \"sound:sound.fev\" could not be loaded; the "
                             "game goes on without sound.\n");
        // The manager is shut down on failure, so the game runs with no half-started sound
        // manager.
        sound.Shutdown();
        return false;
    }
    IdleFrame();
    sound.SetCategories("HighPriority", "LowPriority", "music", 0.4f, 0.5f, 0.5f, 0.0f);
    sound.SetMasterVolume(1.0f);
    qmSystem::DebugPrint("GameMain: sound project loaded, %d events.\n", sound.GetEventCount());
    return true;
}

void EngineGameMainServices::UpdateSound(f32 seconds) { qmSfxManager::GetInstance().Update(seconds); }

bool EngineGameMainServices::IsSoundPreloadFinished() { return qmSfxManager::GetInstance().IsPreloadFinished(); }

void EngineGameMainServices::StopWorldSounds()
{
    // Only scene 0, the world effects, is stopped. Voice, menu and music scenes carry on across
    // worlds.
    if (qmSfxScene* scene = qmSfxManager::GetInstance().GetScene(0)) {
        scene->StopAll(true);
        scene->ReleasePending();
    }
}

void EngineGameMainServices::ShutdownSound() { qmSfxManager::GetInstance().Shutdown(); }

void EngineGameMainServices::InitSaveGame()
{
    SaveGame::Init();
    SaveGame::RegisterTweaks();
}

void EngineGameMainServices::UpdateSaveGame()
{
    SaveGame::Update();
}

void EngineGameMainServices::ShutdownSaveGame()
{
    SaveGame::Shutdown();
}

void EngineGameMainServices::StartSaveGameLoad()
{
    SaveGame::StartSaveGameLoad();
}

bool EngineGameMainServices::IsSaveGameLoading()
{
    return SaveGame::GetSaveLoadStatus() == SaveGame::kLoadStatus_Loading;
}

void EngineGameMainServices::CreatePakLoader()
{
    // This is idempotent: an existing global loader is kept. If the allocation fails, the global
    // is set to null.
    if (PakLoader::GetGlobal())
        return;
    PakLoader* loader = QM_NEW(s_miscHeap) PakLoader();
    if (loader)
        qmHeap::SetAllocName(loader, "Global Pak Loader");
    PakLoader::SetGlobal(loader);
}

void EngineGameMainServices::DeletePakLoader()
{
    PakLoader* loader = PakLoader::GetGlobal();
    // The global is cleared before the delete, so GetGlobal never returns a loader that is being
    // destroyed.
    PakLoader::SetGlobal(nullptr);
    if (loader)
        QM_DELETE(loader);
}

void EngineGameMainServices::InstallDevBoot(BootCallback callback, const char* targetState)
{
    qmDevBootWorld::SetBootCallback(callback);
    qmDevBootWorld::SetBootTargetState(targetState);
}

void EngineGameMainServices::QuitProgram()
{
    if (qmMCP* pool = qmMCP::PeekSingleton())
        pool->Quit();
}

bool EngineGameMainServices::StartNetwork(const NetworkSettings& settings)
{
    // Only one network game at a time; a second start is refused while m_network is set.
    if (m_network) {
        qmSystem::DebugPrint("GameMain::StartNetwork(ERROR) the network game is running already\n");
        return false;
    }
    // The network game lives on the Net heap (the Miscellaneous heap while
    // there is none, as the network library's allocations do).
    m_network = QM_NEW(g_netHeap ? g_netHeap : s_miscHeap) qmNetwork();
    if (!m_network)
        return false;
    qmHeap::SetAllocName(m_network, "Network game");
    // The net calls are registered on the interface before the peer starts, so they exist before
    // any traffic arrives.
    DemoNetEntity::RegisterNetCalls(m_network->GetInterface(), nullptr);
    // A host listens on the port; a client also needs the host's address. Both pass allowRemote
    // through.
    const bool started = settings.host ? m_network->StartHost(settings.port, settings.allowRemote)
                                       : m_network->StartClient(settings.address, settings.port, settings.allowRemote);
    if (!started) {
        qmSystem::DebugPrint("GameMain::StartNetwork(ERROR) the network game could not %s port %u\n",
                             settings.host ? "listen on" : "reach the host at", (unsigned)settings.port);
        // A failed start is torn down and m_network cleared, so a later StartNetwork can try
        // again.
        ShutdownNetwork();
        return false;
    }
    return true;
}

void EngineGameMainServices::UpdateNetwork(f32 seconds)
{
    if (m_network)
        m_network->Update(seconds);
}

void EngineGameMainServices::SetNetworkWorldId(u8 worldId)
{
    // Without a running network game the world id is dropped.
    if (m_network)
        m_network->GetInterface()->SetWorldId(worldId);
}

void EngineGameMainServices::ShutdownNetwork()
{
    if (!m_network)
        return;
    // The network is shut down before it is deleted. Clearing m_network afterwards makes repeated
    // calls harmless and lets StartNetwork run again.
    m_network->Shutdown();
    QM_DELETE(m_network);
    m_network = nullptr;
}
