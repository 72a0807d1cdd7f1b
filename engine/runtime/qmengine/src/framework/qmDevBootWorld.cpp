/*
 * Runs the development start-up. Update does the base world update, then one step of the state
 * machine held in m_bootStep. The boot callback and target name live in file-level statics, shared
 * by every instance. FindTarget resolves the target through the game flow and reports a missing
 * one only once.
 */
#include "framework/qmDevBootWorld.h"

#include <cstring>
#include <strings.h>

#include "base/qmSystem.h"
#include "framework/private/qmEngineWorldInput.h"
#include "framework/qmGameFlow.h"
#include "input/qmPlatform.h"
#include "profile/qmProfile.h"
#include "profile/qmProfileManager.h"
#include "tweak/qmTweakManager.h"

namespace {

// File-level statics, so the game can set them before any boot world exists.
qmDevBootWorld::BootCallback s_bootCallback = nullptr;
char s_bootTarget[qmGameFlow::kNameSize] = {};

}  // namespace

qmDevBootWorld::qmDevBootWorld(const void* description, void* unused, qmGameFlow* gameFlow)
    : qmWorld(description, unused, gameFlow), m_bootStep(0), m_bReported(0)
{
    qmPlatform::SetController(0, 0);
}

qmDevBootWorld::~qmDevBootWorld() = default;

void qmDevBootWorld::SetBootCallback(BootCallback callback) { s_bootCallback = callback; }

qmDevBootWorld::BootCallback qmDevBootWorld::GetBootCallback() { return s_bootCallback; }

void qmDevBootWorld::SetBootTargetState(const char* name)
{
    // Clearing first and copying at most size - 1 characters keeps the name terminated; longer
    // names are cut.
    std::memset(s_bootTarget, 0, sizeof(s_bootTarget));
    if (name)
        std::strncpy(s_bootTarget, name, sizeof(s_bootTarget) - 1);
}

const char* qmDevBootWorld::GetBootTargetState() { return s_bootTarget; }

// Falls back to the global game flow when none was given.
qmGameFlow& qmDevBootWorld::Flow() const { return m_pGameFlow ? *m_pGameFlow : qmGameFlow::GetInstance(); }

s32 qmDevBootWorld::FindTarget()
{
    qmGameFlow& flow = Flow();
    s32 target = -1;
    // An empty name means the current state's next state.
    if (s_bootTarget[0])
        target = flow.FindGameState(s_bootTarget);
    else
        target = flow.GetGameStateRecord(flow.GetCurrentGameState()).m_nextState;
    if (target < 0 && !m_bReported) {
        m_bReported = 1;
        qmSystem::DebugPrint("qmDevBootWorld::Update(ERROR) There is no boot target state (\"%s\"); staying.\n",
                             s_bootTarget);
    }
    return target;
}

void qmDevBootWorld::Update()
{
    qmWorld::Update();
    switch (m_bootStep) {
    case 0: {
        qmProfile* profile = qmProfileManager::GetProfile();
        // No profile, or one both active and ready, leads to step 1. Inactive profiles are made
        // active and the step waits; active ones wait until ready.
        if (!profile) {
            qmSystem::DebugPrint("qmDevBootWorld::Update(ERROR) There is no profile to make active; booting without.\n");
        } else if (!profile->IsActive()) {
            profile->SetActive(true);
            break;
        } else if (profile->GetReady() == 0) {
            break;
        }
        m_bootStep = 1;
        if (s_bootCallback)
            s_bootCallback(true);
        break;
    }
    case 1:
        // Without a callback, step 1 passes at once.
        if (!s_bootCallback || s_bootCallback(false))
            m_bootStep = 2;
        break;
    case 2: {
        qmGameFlow& flow = Flow();
        // Waits while a change is in progress or queued, so the boot change doesn't collide with
        // it.
        if (flow.IsTransitioning() || flow.HasNextState())
            break;
        const s32 target = FindTarget();
        // With no target the world stays in step 2 and retries on each update.
        if (target < 0)
            break;
        const char* name = flow.GetGameStateRecord(target).m_name;
        // The name is compared without regard to case.
        if (name && strcasecmp(name, kBlankStateName) == 0) {
            qmEngineWorldInput::ShowTweakMenu(true);
            flow.ChangeGameState(target, nullptr, nullptr, nullptr);
        } else {
            qmEngineWorldInput::ShowTweakMenu(false);
            if (qmTweakManager* tweaks = qmTweakManager::GetInstance())
                tweaks->Open(name ? name : "");
            flow.ChangeGameStateWithFade(target);
        }
        // Step 3 does nothing, so the boot change happens once.
        m_bootStep = 3;
        break;
    }
    default:
        break;
    }
}
