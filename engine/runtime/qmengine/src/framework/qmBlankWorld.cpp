/*
 * Runs the blank world. Init puts the logo and glow animations on the HUD pass and makes the
 * opaque pass clear to black. Update advances both animations and sets their alphas from m_time.
 * The destructor frees both and undoes the pass settings. Update increases m_time only after using
 * it, so the first frame uses time 0.
 */
#include "framework/qmBlankWorld.h"

#include <algorithm>
#include <cmath>

#include "framework/private/qmEngineWorldInput.h"
#include "memory/qmMemory.h"
#include "render/qmAnim.h"
#include "render/qmAnimInstance.h"
#include "render/qmRenderDevice.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderPasses.h"

namespace {

// Plays the file's first sequence, transparent, at half a pixel of the
// device's size from the centre, visible.
qmAnimInstance* CreateLogoPart(qmRenderPass* pass, const char* fileName, f32 z)
{
    // Returns null when there is no heap; Update then skips that part.
    if (!s_miscHeap)
        return nullptr;
    qmAnimInstance* part = QM_NEW(s_miscHeap) qmAnimInstance(pass, 0);
    part->PlaySequence(fileName, true, 0, -1, true, 0, 0, 1.0f);
    part->SetAlpha(0.0f);
    // Fallback size used when there is no device or its back buffer has zero size.
    f32 width = 1920.0f;
    f32 height = 1080.0f;
    if (const qmRenderDevice* device = qmRenderDevice::PeekSingleton()) {
        if (device->GetBackBufferWidth() > 0 && device->GetBackBufferHeight() > 0) {
            width = static_cast<f32>(device->GetBackBufferWidth());
            height = static_cast<f32>(device->GetBackBufferHeight());
        }
    }
    part->m_position = qmVec(0.5f / width * qmAnbFormat::kPixelScale, 0.5f / height * qmAnbFormat::kPixelScale, z);
    part->SetVisible(true);
    return part;
}

}  // namespace

qmBlankWorld::qmBlankWorld(const void* description, void* unused, qmGameFlow* gameFlow)
    : qmWorld(description, unused, gameFlow), m_pLogo(nullptr), m_pGlow(nullptr), m_time(0.0f)
{
    qmEngineWorldInput::ShowTweakMenu(true);
}

qmBlankWorld::~qmBlankWorld()
{
    QM_DELETE(m_pLogo);
    QM_DELETE(m_pGlow);
    m_pLogo = nullptr;
    m_pGlow = nullptr;
    qmRenderPasses::ResetOpaqueClear();
    qmAnim::FlushGroup(0);
}

// Example: time pi/2 gives 0.5, and every time from pi onward gives 1.
f32 qmBlankWorld::LogoAlpha(f32 time) { return std::clamp(time / kPi, 0.0f, 1.0f); }

f32 qmBlankWorld::GlowAlpha(f32 time)
{
    // The sine term is 0 at time pi, 1 at 2 pi and 0 at 3 pi. It is clamped to 0 until 5 pi, then
    // rises again.
    return LogoAlpha(time) * std::clamp(std::sin((time - kPi) * 0.5f), 0.0f, 1.0f);
}

void qmBlankWorld::Init()
{
    qmRenderPass* hud = qmRenderPasses::GetPass(qmRenderPasses::kPass_HUD);
    if (hud)
        hud->SetCamera(nullptr);
    m_time = 0.0f;
    m_pLogo = CreateLogoPart(hud, kLogoFile, 50.0f);
    m_pGlow = CreateLogoPart(hud, kGlowFile, 49.0f);
    if (qmRenderPass* opaque = qmRenderPasses::GetPass(qmRenderPasses::kPass_Opaque))
        opaque->SetClear(true, 0xFF000000u);
}

void qmBlankWorld::Update()
{
    qmWorld::Update();
    qmEngineWorldInput::UpdateTweakChord();
    const f32 seconds = GetFrameTime();
    if (m_pLogo) {
        m_pLogo->Update(seconds);
        m_pLogo->SetAlpha(LogoAlpha(m_time));
    }
    if (m_pGlow) {
        m_pGlow->Update(seconds);
        m_pGlow->SetAlpha(GlowAlpha(m_time));
    }
    m_time += seconds;
}
