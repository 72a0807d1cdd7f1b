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
#include "game/SaveGame.h"
#include "input/qmPlatform.h"
#include "jobs/qmMCP.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "profile/qmProfileManager.h"
#include "render/qmDD.h"
#include "render/qmMeshManager.h"
#include "render/qmRenderPasses.h"
#include "script/LuaBindings.h"
#include "shell/qmEngineLite.h"
#include "shell/qmFoundationJob.h"
#include "tweak/qmTweakManager.h"

namespace {
// The platform callback type of a quit request.
const u32 kQuitRequestCallback = 3;
}  // namespace

void EngineGameMainServices::InitSystem() { qmSystem::Init(); }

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

int EngineGameMainServices::RunMessagePump() { return m_engine ? m_engine->Run() : 1; }

void EngineGameMainServices::DeleteEngine()
{
    if (m_engine)
        m_engine->~qmEngineLite();
    std::free(m_engineMemory);
    m_engine = nullptr;
    m_engineMemory = nullptr;
}

void EngineGameMainServices::ShutdownSystem() { qmSystem::Shutdown(); }

void EngineGameMainServices::DumpHeap(const char* name, qmHeap* heap)
{
    (void)name;
    if (heap && heap->IsInitialised())
        heap->Dump("");
}

bool EngineGameMainServices::RequestLoadPak(const char* name) { return qmFileSystemJob::RequestLoadPak(name, 0); }

void EngineGameMainServices::RequestUnloadPak(const char* name) { qmFileSystemJob::RequestUnloadPak(name); }

GameMainServices::PakState EngineGameMainServices::GetPakState(const char* name)
{
    // Only tries the table's lock: a busy table counts as not yet.
    switch (qmFileSystemJob::GetPackageState(name, false)) {
    case qmFileSystemJob::ePackageState_Loaded: return ePak_Loaded;
    case qmFileSystemJob::ePackageState_Failed: return ePak_Failed;
    default: return ePak_NotLoaded;
    }
}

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
    if (qmFoundationJob* foundation = qmFoundationJob::PeekSingleton())
        foundation->IdleFrame();
}

u64 EngineGameMainServices::GetMilliseconds()
{
    static const u64 s_start = qmSystem::GetTicks();
    return static_cast<u64>(qmSystem::TicksToSeconds(s_start, qmSystem::GetTicks()) * 1000.0f);
}

u32 EngineGameMainServices::GetWaitLimitMs() { return qmWaitLimits::GetStartupMs(); }

bool EngineGameMainServices::IsQuitting()
{
    const qmFoundationJob* foundation = qmFoundationJob::PeekSingleton();
    const qmMCP* pool = qmMCP::PeekSingleton();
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
