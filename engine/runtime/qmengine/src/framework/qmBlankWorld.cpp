#include "framework/qmBlankWorld.h"

#include "render/qmRenderPass.h"
#include "render/qmRenderPasses.h"

qmBlankWorld::qmBlankWorld(const void* description, void* unused, qmGameFlow* gameFlow)
    : qmWorld(description, unused, gameFlow), m_time(0.0f)
{
}

qmBlankWorld::~qmBlankWorld() { qmRenderPasses::ResetOpaqueClear(); }

void qmBlankWorld::Init()
{
    if (qmRenderPass* hud = qmRenderPasses::GetPass(qmRenderPasses::kPass_HUD))
        hud->SetCamera(nullptr);
    m_time = 0.0f;
    if (qmRenderPass* opaque = qmRenderPasses::GetPass(qmRenderPasses::kPass_Opaque))
        opaque->SetClear(true, 0xFF000000u);
}

void qmBlankWorld::Update()
{
    qmWorld::Update();
    m_time += GetFrameTime();
}
