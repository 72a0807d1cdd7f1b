/*
 * Builds and drives the heap overlay. Init creates an orthographic camera for the pass, one shared
 * bar quad, a right-aligned name text per heap and one textured render object per bar. Update runs
 * every frame and enables the pass only while both the tweak flag and the performance display are
 * on. Every m_updateInterval shown frames, Update picks the next heap in turn, and RefreshHeap
 * asks that heap for two rows of texels and swaps fresh one-texel-high textures into that heap's
 * pair of bars. Textures and the quad are handed to the deferred release commands rather than
 * deleted here.
 */
#include "render/qmHeapHud.h"

#include <cstring>

#include "base/qmAssert.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "render/qmCamera.h"
#include "render/qmRenderDevice.h"
#include "render/qmRenderObjectVertices.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderReleaseCommands.h"
#include "render/qmShaders.h"
#include "render/qmTextComponent.h"
#include "render/qmTexture.h"
#include "render/qmVertexBuffer.h"
#include "tweak/qmTweakManager.h"

namespace {

constexpr const char* kHeapHudFont = "_fonts:inconsolata.otf";
constexpr s32 kHeapHudTexturedProgram = 5;

// Leaves texture untouched when there is no render device or engine heap, so a caller that cleared
// the slot first ends up with null. Otherwise it makes a kBarTexels-wide, one-texel-high ARGB
// texture from texels.
void MakeBarTexture(qmTexture*& texture, const u32* texels)
{
    if (!qmRenderDevice::PeekSingleton() || !g_engineHeap)
        return;
    texture = QM_NEW(g_engineHeap) qmTexture();
    texture->Init(texels, qmHeapHUD::kBarTexels, 1, 1, QM_ARGB, 1, "qmHeapHud");
}

}  // namespace

qmHeapHUD::qmHeapHUD(qmRenderPass* pass)
    : m_renderPass(pass),
      m_camera(nullptr),
      m_barQuad(nullptr),
      m_updateInterval(kUpdateInterval),
      m_shown(0),
      m_frame(0),
      m_nextHeap(0),
      m_lastRefreshedHeap(-1),
      m_refreshCount(0)
{
    // Zeroed slots let Init and the destructor treat each null entry as not yet created.
    memset(m_texts, 0, sizeof(m_texts));
    memset(m_textures, 0, sizeof(m_textures));
    memset(m_bars, 0, sizeof(m_bars));
    memset(m_mapRow, 0, sizeof(m_mapRow));
    memset(m_summaryRow, 0, sizeof(m_summaryRow));
    // The pass starts disabled; only Update turns it on.
    if (m_renderPass)
        m_renderPass->SetEnabled(false);
    // The tweak flag writes straight into m_shown, so toggling it shows or hides the overlay on
    // the next Update.
    if (qmTweakManager* tweaks = qmTweakManager::GetInstance())
        tweaks->AddFlag("PerfHUD", "Show Fragmentation", &m_shown, nullptr);
}

qmHeapHUD::~qmHeapHUD()
{
    if (qmTweakManager* tweaks = qmTweakManager::GetInstance())
        tweaks->Remove("PerfHUD", "Show Fragmentation");
    for (qmTextComponent*& text : m_texts) {
        QM_DELETE(text);
        text = nullptr;
    }
    for (qmRenderObjectVertices*& bar : m_bars) {
        // A bar leaves the pass before it is deleted so the pass holds no pointer to it; the
        // IsMember check covers bars the pass no longer holds.
        if (bar && m_renderPass && m_renderPass->IsMember(bar))
            m_renderPass->RemoveRenderObject(bar);
        QM_DELETE(bar);
        bar = nullptr;
    }
    // The pass camera is cleared only while it is still this one, so a camera set on the pass by
    // other code stays.
    if (m_renderPass && m_camera && m_renderPass->GetCamera() == m_camera)
        m_renderPass->SetCamera(nullptr);
    QM_DELETE(m_camera);
    m_camera = nullptr;
    // The quad and textures go to the deferred release list instead of being freed here; the bars
    // that pointed at them were deleted above.
    if (m_barQuad)
        qmRenderReleaseCommands::ReleaseVertexBuffer(m_barQuad, false);
    m_barQuad = nullptr;
    for (qmTexture*& texture : m_textures) {
        if (texture)
            qmRenderReleaseCommands::ReleaseTexture(texture, false);
        texture = nullptr;
    }
}

bool qmHeapHUD::HeapExists(u32 index)
{
    // The range and memory checks come first, so GetHeap is never asked for an out-of-range index
    // or before memory is set up.
    if (index >= kNumHeaps || !qmMemory::IsInitialised())
        return false;
    const qmHeap* heap = qmMemory::GetHeap(index);
    return heap && heap->IsInitialised();
}

void qmHeapHUD::Init()
{
    // Each part below is made only while its slot is still null, so a repeated Init fills in only
    // what was skipped or failed before.
    if (!g_engineHeap)
        return;
    // The pass camera: 128 x 72 units, looking along +z.
    if (!m_camera) {
        m_camera = QM_NEW(g_engineHeap) qmCamera();
        m_camera->m_view =
            qmMatrix44::LookAt(qmVec(0.0f, 0.0f, -10.0f), qmVec(0.0f, 0.0f, 10.0f), qmVec(0.0f, 1.0f, 0.0f));
        m_camera->m_projection = qmMatrix44::Orthographic(128.0f, 72.0f, 1.0f, 1600.0f);
        m_camera->m_near = 1.0f;
        m_camera->m_far = 1600.0f;
        m_camera->UpdateViewProjection();
    }
    if (m_renderPass)
        m_renderPass->SetCamera(m_camera);

    // The bar quad: 32 units wide, 0.4 high, hanging below its origin.
    if (!m_barQuad && qmRenderDevice::PeekSingleton()) {
        // Six vertices form two triangles; U runs 0 to 1 across the 32-unit width, so the 1024
        // texels stretch over the whole bar.
        m_barQuad = QM_NEW(g_engineHeap) qmVertexBuffer<qmVertexPosUV>(6, "qmHeapHUD");
        if (qmVertexPosUV* v = m_barQuad->LockVertices(0)) {
            const qmVertexPosUV quad[6] = {{0.0f, 0.0f, 0.0f, 0.0f, 0.0f},   {0.0f, -0.4f, 0.0f, 0.0f, 1.0f},
                                           {32.0f, -0.4f, 0.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
                                           {32.0f, 0.0f, 0.0f, 1.0f, 0.0f},  {32.0f, -0.4f, 0.0f, 1.0f, 1.0f}};
            memcpy(v, quad, sizeof(quad));
            m_barQuad->Unlock();
        }
    }

    // The heap names, right-aligned beside their bars.
    for (u32 i = 0; i < kNumHeaps; ++i) {
        // The last heap gets no name text when it does not exist; Update skips it the same way.
        if (m_texts[i] || (i == kNumHeaps - 1 && !HeapExists(i)))
            continue;
        const qmHeap* heap = qmMemory::IsInitialised() ? qmMemory::GetHeap(i) : nullptr;
        const char* name = heap && heap->GetName() ? heap->GetName() : "";
        m_texts[i] = QM_NEW(g_engineHeap)
            qmTextComponent(m_renderPass, kHeapHudFont, kFontPixelSize, 0xFFFFFFFFu, name, false, 0.0f, 0.0f, 0,
                            qmTextComponent::kLayout_Right);
        m_texts[i]->SetVisible(true);
        // Heap i's name sits at y = -2i - 4, e.g. heap 2 at -8, right-aligned at x 27 so it ends
        // just left of the bars, which start at x 28.
        m_texts[i]->SetPosition(qmVec(27.0f, -2.0f * static_cast<f32>(i) - 4.0f, 0.0f));
    }

    // The first textures: half black, half red.
    u32 row[kBarTexels];
    // The row is 512 opaque black texels followed by 512 opaque red ones.
    for (u32 t = 0; t < kBarTexels; ++t)
        row[t] = InitialTexel(t);
    for (u32 j = 0; j < kNumBars; ++j) {
        if (!m_textures[j])
            MakeBarTexture(m_textures[j], row);
    }

    for (u32 j = 0; j < kNumBars; ++j) {
        if (m_bars[j])
            continue;
        qmRenderObjectVertices* bar = QM_NEW(g_engineHeap) qmRenderObjectVertices();
        bar->m_shader = qmShaders::GetProgram(kHeapHudTexturedProgram);
        // All bars share the one quad; if there was no device, the quad and so every bar's buffer
        // stay null.
        bar->m_vertexBuffer = m_barQuad;
        bar->m_texture = m_textures[j];
        bar->m_colour = 0;
        // Bar j belongs to heap j / 2, and the odd bar of each pair sits 0.5 lower. E.g. j = 5
        // gives -4 - 0.5 - 4 = -8.5, just under heap 2's map bar at -8; the 0.4-high quad leaves a
        // 0.1 gap.
        bar->SetPosition(28.0f, -2.0f * static_cast<f32>(j / 2) - 0.5f * static_cast<f32>(j % 2) - 4.0f, 0.0f);
        if (m_renderPass)
            m_renderPass->AddRenderObject(bar);
        m_bars[j] = bar;
    }
}

void qmHeapHUD::Update(bool perfHudShown)
{
    // With either switch off, the pass is disabled and m_frame stops advancing, so refreshes only
    // count shown frames.
    if (!m_shown || !perfHudShown) {
        if (m_renderPass)
            m_renderPass->SetEnabled(false);
        return;
    }
    for (qmTextComponent* text : m_texts) {
        if (text)
            text->Update(1.0f / 60.0f);
    }
    if (m_renderPass)
        m_renderPass->SetEnabled(true);
    // With the default interval of 5, refreshes run on shown frames 0, 5, 10 and so on; the frames
    // between only draw.
    if (m_frame++ % m_updateInterval != 0)
        return;
    u32 index = m_nextHeap;
    // A missing last heap is skipped by wrapping to heap 0, so with seven heaps the cycle runs 0
    // to 6 and back to 0.
    if (index == kNumHeaps - 1 && !HeapExists(index))
        index = 0;
    m_nextHeap = (index + 1) % kNumHeaps;
    RefreshHeap(index);
}

void qmHeapHUD::RefreshHeap(u32 index)
{
    m_lastRefreshedHeap = static_cast<s32>(index);
    ++m_refreshCount;
    qmHeap* heap = HeapExists(index) ? qmMemory::GetHeap(index) : nullptr;
    if (heap) {
        heap->GetUsageBars(m_mapRow, m_summaryRow, kBarTexels, nullptr, nullptr, nullptr);
    } else {
        // A heap that does not exist gets all-zero rows, which give fully transparent black
        // texels.
        memset(m_mapRow, 0, sizeof(m_mapRow));
        memset(m_summaryRow, 0, sizeof(m_summaryRow));
    }
    // Heap index owns texture and bar 2*index for the map row and 2*index + 1 for the summary row;
    // the bound stops at kNumBars.
    const u32 first = 2 * index;
    for (u32 k = 0; k < 2 && first + k < kNumBars; ++k) {
        qmTexture*& texture = m_textures[first + k];
        // The old texture goes to the deferred release list before the new one is built; if
        // MakeBarTexture cannot build one, the slot and the bar's texture stay null.
        if (texture)
            qmRenderReleaseCommands::ReleaseTexture(texture, false);
        texture = nullptr;
        MakeBarTexture(texture, k == 0 ? m_mapRow : m_summaryRow);
        if (m_bars[first + k])
            m_bars[first + k]->m_texture = texture;
    }
}
