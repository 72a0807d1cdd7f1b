#include "app/GameMain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/SystemInterrupt.h"
#include "base/qmAssert.h"
#include "base/qmCommandLine.h"
#include "base/qmSystem.h"
#include "containers/qmString.h"
#include "framework/qmBlankWorld.h"
#include "framework/qmGameFlow.h"
#include "framework/qmScript.h"
#include "framework/qmWorld.h"
#include "game/DemoCameraDriver.h"
#include "game/geWorld.h"
#include "memory/qmHeap.h"
#include "memory/qmHeapManager.h"
#include "memory/qmMemory.h"
#include "profile/qmProfileManager.h"
#include "render/qmDD.h"
#include "render/qmDebugDraw.h"
#include "render/qmRenderPasses.h"
#include "render/qmTextAnimTag.h"
#include "render/qmTextFormatter.h"
#include "script/LuaBindings.h"
#include "shell/qmEngineLite.h"
#include "shell/qmFoundationJob.h"
#include "signals/qmSignalAllocators.h"
#include "tweak/qmTweakManager.h"

qmHeap* GameMain::s_stringHeap = nullptr;
qmHeap* GameMain::s_transitionHeap = nullptr;
qmHeap* GameMain::s_pauseHeap = nullptr;

namespace {

const qmWorldCreator<qmWorld> s_worldCreator;
const qmWorldCreator<qmBlankWorld> s_blankWorldCreator;
const qmWorldCreator<geWorld> s_gameWorldCreator;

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

const qmWorldFactory* const s_worldFactoryTable[GAMESTATETYPE_COUNT] = {
    nullptr,              // qmFlashWorld
    nullptr,              // qmDevBootWorld
    &s_gameWorldCreator,  // geWorld
    nullptr,              // qmStdWorld
    &s_worldCreator,      // qmWorld
    nullptr,              // qmChipEmulatorWorld
    nullptr,              // MenuWorld
    nullptr,              // qmQuitScreen
    nullptr,              // GalleryWorld
    &s_blankWorldCreator, // qmBlankWorld
    nullptr,              // envTestWorld
};

void OnGameFlowPreUpdate() {}

void OnGameFlowPostUpdate() {}

void OnGameStateChangeRequested(s32, s32) {}

// Script threads of the state being left end with it.
void OnGameStateExit()
{
    if (lua_State* state = qmScript::GetState())
        qmScript::CallFunction(state, "clearCoroutines");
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

void OnGameStateEnter(s32, s32 current)
{
    const qmGameStateRecord record = qmGameFlow::GetInstance().GetGameStateRecord(current);
    qmSystem::DebugPrint("GameMain: entering game state \"%s\" (%d)\n", record.m_name ? record.m_name : "", current);
}

}  // namespace

const qmWorldFactory* const* GameMain::GetWorldFactoryTable() { return s_worldFactoryTable; }

int GameMain::GetFirstGameState()
{
    const qmGameFlow& gameFlow = qmGameFlow::GetInstance();
    s32 first = gameFlow.GetGameStateCount() > 0 ? 0 : -1;
    if (const char* name = qmCommandLine::GetOption("gamestate")) {
        const s32 index = gameFlow.FindGameState(name);
        if (index >= 0)
            first = index;
        else
            qmSystem::DebugPrint("GameMain(ERROR) There is no game state \"%s\"; starting with the first one.\n", name);
    }
    if (first < 0 || gameFlow.CanEnterGameState(first))
        return first;
    // A state the game cannot enter would leave it on a black screen.
    const s32 blank = gameFlow.FindGameState(kBlankStateName);
    qmSystem::DebugPrint("GameMain(ERROR) Game state \"%s\" cannot be entered; starting with \"%s\".\n",
                         gameFlow.GetGameStateRecord(first).m_name, kBlankStateName);
    return gameFlow.CanEnterGameState(blank) ? blank : -1;
}

int GameMain::Run(int count, char** list)
{
    (void)count;
    (void)list;
    qmSystem::Init();

    // The engine object comes from the C runtime: it owns the pool that the
    // heaps' users run on.
    void* engineMemory = std::malloc(sizeof(qmEngineLite));
    QM_ASSERT(engineMemory);
    if (!engineMemory) {
        qmSystem::Shutdown();
        return 1;
    }
    qmEngineLite* engine = new (engineMemory) qmEngineLite();

    if (qmFoundationJob* foundation = qmFoundationJob::GetSingleton()) {
        foundation->SetInitCallback(&GameMain::InitCallback);
        foundation->SetUpdateCallback(&GameMain::UpdateCallback);
        foundation->SetShutdownCallback(&GameMain::ShutdownCallback);
        foundation->SetPauseQuery(&IsSystemInterruptActive);
    }
    qmGameFlow::SetWorldFactoryTable(s_worldFactoryTable);
    // Levels without a player to follow are seen through the demo camera.
    geWorld::SetCameraDriverFactory(&DemoCameraDriver::CreateForLevel);

    SetUpHeaps();

    int result = engine->Run();

    engine->~qmEngineLite();
    std::free(engineMemory);

    qmSystem::Shutdown();
    qmHeapManager::DumpAll();
    return result;
}

void GameMain::SetUpHeaps()
{
    // "String heap": every qmString buffer comes from it.
    void* stringBuffer = QM_ALLOC_ALIGNED(s_miscHeap, kStringHeapSize, QM_HEAP_CACHEBLOCKSIZE);
    if (stringBuffer) {
        qmHeap::SetAllocName(stringBuffer, "String heap buffer");
        s_stringHeap = QM_NEW(s_miscHeap) qmHeap();
        if (s_stringHeap && s_stringHeap->InitInPlace(stringBuffer, kStringHeapSize, "String heap"))
            qmString::SetStringHeap(s_stringHeap);
    }

    // "TransitionHeap": the game flow's transition fades come from it.
    void* transitionBuffer = QM_ALLOC_ALIGNED(s_miscHeap, kTransitionHeapSize, 1024);
    if (transitionBuffer) {
        s_transitionHeap = QM_NEW(s_miscHeap) qmHeap();
        if (s_transitionHeap && s_transitionHeap->InitInPlace(transitionBuffer, kTransitionHeapSize, "TransitionHeap"))
            qmGameFlow::SetTransitionHeap(s_transitionHeap);
    }

    // The pause heap.
    s_pauseHeap = QM_NEW(s_miscHeap) qmHeap();
    if (s_pauseHeap)
        s_pauseHeap->InitSubHeap(s_miscHeap, kPauseHeapSize, "Pause heap", false);

    // The process-wide allocators every signal and observer takes its
    // connection records from.
    qmSignalAllocators::Install(s_miscHeap);

    // Network allocation hooks come with the network library.
}

void GameMain::InitCallback()
{
    qmTextFormatter::SetTagTable(s_textTags, static_cast<s32>(sizeof(s_textTags) / sizeof(s_textTags[0])));
    qmGameFlow& gameFlow = qmGameFlow::GetInstance();
    gameFlow.InitTransitions(qmRenderPasses::GetPass(qmRenderPasses::kPass_Overlay));
    gameFlow.SetPreUpdateCallback(&OnGameFlowPreUpdate);
    gameFlow.SetPostUpdateCallback(&OnGameFlowPostUpdate);
    gameFlow.SetChangeRequestedCallback(&OnGameStateChangeRequested);
    gameFlow.SetStateExitCallback(&OnGameStateExit);
    gameFlow.SetStateEnterCallback(&OnGameStateEnter);
    LuaBindings::Register(gameFlow);
    qmProfileManager::Init("Brassvale");
    qmDD::Init(qmRenderPasses::GetPass(qmRenderPasses::kPass_EngineHUD));
    // The tweak menu stays closed until its toggle opens it.
    if (qmTweakManager* tweaks = qmTweakManager::GetInstance())
        tweaks->Hide();

    const int first = GetFirstGameState();
    if (first >= 0)
        gameFlow.ChangeGameStateWithFade(first);
    else
        qmSystem::DebugPrint("GameMain(ERROR) The game has no game states to enter.\n");
}

void GameMain::UpdateCallback()
{
    DrawDemoDebug();
    qmDD::Update(qmFoundationJob::CurrentFrameTime());
}

void GameMain::ShutdownCallback() { qmDD::Shutdown(); }
