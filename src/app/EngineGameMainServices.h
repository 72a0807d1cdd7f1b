// EngineGameMainServices: GameMain's services on the engine (the system
// layer, the engine object and its message pump, the file system job, the
// mesh manager, the debug draw, the tweak tree, the game flow, the platform
// callbacks, the "Dev Init" world and the network game).
#pragma once

#include "app/GameMainServices.h"

class qmEngineLite;
class qmNetwork;

class EngineGameMainServices : public GameMainServices {
public:
    void InitSystem() override;
    bool CreateEngine() override;
    int RunMessagePump() override;
    void DeleteEngine() override;
    void ShutdownSystem() override;
    void DumpHeap(const char* name, qmHeap* heap) override;

    bool RequestLoadPak(const char* name) override;
    void RequestUnloadPak(const char* name) override;
    PakState GetPakState(const char* name) override;
    u32 GetPakFiles(const char* name, const char** list, u32 listSize) override;
    void IdleFrame() override;
    u64 GetMilliseconds() override;
    u32 GetWaitLimitMs() override;
    bool IsQuitting() override;

    void RegisterLuaBindings() override;
    void InitProfile(const char* gameFolder) override;
    void CreateDefaultPasses() override;
    void InitDebugDraw() override;
    void UpdateDebugDraw(f32 seconds) override;
    void ShutdownDebugDraw() override;
    qmTweakManager* GetTweakManager() override;
    void PreloadAnimMesh(const char* fileName) override;
    void ResolvePreloads() override;
    bool FinishPendingLoads() override;
    void InitTransitions(qmGameFlow& gameFlow) override;
    void RegisterQuitCallback(QuitCallback callback) override;
    void UnregisterQuitCallback(QuitCallback callback) override;
    void InitSaveGame() override;
    bool StartSound() override;
    void UpdateSound(f32 seconds) override;
    bool IsSoundPreloadFinished() override;
    void StopWorldSounds() override;
    void ShutdownSound() override;
    void UpdateSaveGame() override;
    void ShutdownSaveGame() override;
    void StartSaveGameLoad() override;
    bool IsSaveGameLoading() override;
    void CreatePakLoader() override;
    void DeletePakLoader() override;
    void InstallDevBoot(BootCallback callback, const char* targetState) override;
    void QuitProgram() override;
    // The entity kind's net calls and the demo's replicable type, then the
    // peer (see GameMainServices).
    bool StartNetwork(const NetworkSettings& settings) override;
    void UpdateNetwork(f32 seconds) override;
    void SetNetworkWorldId(u8 worldId) override;
    void ShutdownNetwork() override;
    qmNetwork* GetNetwork() const { return m_network; }

private:
    qmEngineLite* m_engine = nullptr;
    qmNetwork* m_network = nullptr;
    void* m_engineMemory = nullptr;
};
