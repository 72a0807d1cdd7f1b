// Input shared by the engine's own worlds (flash, standard, blank): the
// controllers of the input manager and the tweak menu's chord.
#pragma once

#include "base/qmTypes.h"
#include "input/qmController.h"
#include "input/qmInput.h"
#include "input/qmPlatform.h"
#include "tweak/qmTweakManager.h"

namespace qmEngineWorldInput {

// The controller of pad 0..3, or null without an input manager.
inline qmController* GetController(u32 pad)
{
    qmInput* input = qmInput::GetInstance();
    return input && pad < qmInput::kControllerCount ? input->GetController(pad) : nullptr;
}

// The first player's controller (the input manager's controller 0 until a
// player has one).
inline qmController* GetFirstPlayerController()
{
    qmController* controller = qmPlatform::GetPrimaryController();
    return controller ? controller : GetController(0);
}

// The first player's chord: Select held and R1 pressed toggles the tweak menu
// (only while the menu is enabled).
inline void UpdateTweakChord()
{
    const qmController* controller = GetFirstPlayerController();
    qmTweakManager* tweaks = qmTweakManager::GetInstance();
    if (!controller || !tweaks || !tweaks->IsEnabled())
        return;
    if (controller->GetButtonHeldTime(QMBUTTON_SELECT) > 0.0f && controller->GetButtonPressed(QMBUTTON_R1) > 0.0f) {
        if (tweaks->IsShown())
            tweaks->Hide();
        else
            tweaks->Show();
    }
}

inline void ShowTweakMenu(bool show)
{
    if (qmTweakManager* tweaks = qmTweakManager::GetInstance())
        show ? tweaks->Show() : tweaks->Hide();
}

}  // namespace qmEngineWorldInput
