/*
 * Sets up a console world: Init opens the console and clears the opaque pass to black. Each Update
 * runs the base world update, the console and the tweak chord, latches a Circle press and adds the
 * frame time.
 */
#include "framework/qmStdWorld.h"

#include "base/qmConsole.h"
#include "framework/private/qmEngineWorldInput.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderPasses.h"

qmStdWorld::qmStdWorld(const void* description, void* unused, qmGameFlow* gameFlow)
    : qmWorld(description, unused, gameFlow), m_time(0.0f), m_bCirclePressed(0)
{
}

qmStdWorld::~qmStdWorld() { qmRenderPasses::ResetOpaqueClear(); }

void qmStdWorld::Init()
{
    qmConsole::SetOpen(true);
    if (qmController* controller = qmEngineWorldInput::GetController(0))
        controller->ClearKeyboard();
    m_time = 0.0f;
    if (qmRenderPass* opaque = qmRenderPasses::GetPass(qmRenderPasses::kPass_Opaque))
        opaque->SetClear(true, 0xFF000000u);
}

void qmStdWorld::Update()
{
    qmWorld::Update();
    qmConsole::Update(0.0f);
    qmEngineWorldInput::UpdateTweakChord();
    if (const qmController* controller = qmEngineWorldInput::GetFirstPlayerController())
        if (controller->GetButtonPressed(QMBUTTON_CIRCLE) > 0.0f)
            m_bCirclePressed = 1;
    // The same frame time the base update gave to the environments.
    m_time += GetFrameTime();
}
