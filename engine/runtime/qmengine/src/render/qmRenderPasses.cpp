/*
 * Keeps the fifteen engine passes as statics, the ordered pass list, and the frame-wide arrays of
 * visible objects and sort keys that every pass's slice points into. CreateDefaultPasses sets the
 * passes' states, keys and flags once, and links them in kEnginePasses order, which is the order
 * they pack in. Each frame, Cull resets the shared arrays and lets every listed pass with a camera
 * append its visible objects. Pack then packs every listed pass into the game command list,
 * records stats and ends the frame through the render manager.
 */
#include "render/qmRenderPasses.h"

#include <cmath>

#include "base/qmAssert.h"
#include "render/qmCamera.h"
#include "render/qmPerfHud.h"
#include "render/qmPostProcessUber.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderDevice.h"
#include "render/qmRenderManager.h"
#include "render/qmRenderObject.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderTargets.h"

// Entries of the shared arrays used this frame; Cull resets it to zero.
u32 qmRenderPasses::s_numActiveRenderObjs = 0;
qmRenderObject* qmRenderPasses::s_activeRenderObjs[kMaxActiveRenderObjects];
f32 qmRenderPasses::s_activeKeys[kMaxActiveRenderObjects];
f32 qmRenderPasses::s_dynamicResolution = 1.0f;
qmRenderPasses::WireframeQuery qmRenderPasses::s_wireframeQuery = nullptr;
qmRenderPasses::Stats qmRenderPasses::s_stats = {0, 0, 0.0f};
bool qmRenderPasses::s_defaultPassesCreated = false;

namespace {

// Declared before the passes: the passes leave it when they are destroyed.
qmList<qmRenderPass> s_passList;

// Indexed by engine pass id like kEnginePasses, so the two tables must stay in the same order.
const char* const kPassNames[qmRenderPasses::kNumEnginePasses] = {
    "Light Pre-Pass", "Opaque",       "Translucent", "Effect Overlay", "Refraction",
    "HUD",            "Menu",         "Menu Opaque", "Menu Utility",   "Overlay",
    "Tweak Manager",  "Console",      "Heap HUD",    "Engine HUD",     "Post Processing",
};

// Constructor arguments: clear, clear colour, resolve, targets 0..3, clear
// depth, clear depth value.
qmRenderPass s_lightPrePass(true, 0xFFFFFFFFu, true, 0, -1, -1, -1, false, 1.0f);
// Opaque draws into target 1 with the depth clear on; its colour clear is switched on in
// CreateDefaultPasses.
qmRenderPass s_opaquePass(false, 0, false, 1, -1, -1, -1, true, 1.0f);
qmRenderPass s_translucentPass(false, 0, true, 1, -1, -1, -1, false, 1.0f);
qmRenderPass s_effectOverlayPass(false, 0, false, 2, -1, -1, -1, false, 1.0f);
qmRenderPass s_refractionPass(false, 0, false, 2, -1, -1, -1, false, 1.0f);
qmRenderPass s_hudPass(false, 0, false, 2, -1, -1, -1, false, 1.0f);
qmRenderPass s_menuPass(false, 0, false, 2, -1, -1, -1, false, 1.0f);
qmRenderPass s_menuOpaquePass(false, 0, false, 2, -1, -1, -1, false, 1.0f);
qmRenderPass s_menuUtilityPass(false, 0, false, 2, -1, -1, -1, false, 1.0f);
qmRenderPass s_overlayPass(false, 0, false, 2, -1, -1, -1, false, 1.0f);
qmRenderPass s_tweakManagerPass(false, 0, false, 2, -1, -1, -1, false, 1.0f);
qmRenderPass s_consolePass(false, 0, false, 2, -1, -1, -1, false, 1.0f);
qmRenderPass s_heapHudPass(false, 0, false, 2, -1, -1, -1, false, 1.0f);
qmRenderPass s_engineHudPass(false, 0, true, 2, -1, -1, -1, false, 1.0f);
// Target -1 is the back buffer.
qmRenderPass s_postProcessingPass(false, 0, false, -1, -1, -1, -1, false, 1.0f);

// Index i is the engine pass id GetPass takes, and also the order in which CreateDefaultPasses
// adds the passes to the pass list.
qmRenderPass* const kEnginePasses[qmRenderPasses::kNumEnginePasses] = {
    &s_lightPrePass, &s_opaquePass,       &s_translucentPass,  &s_effectOverlayPass, &s_refractionPass,
    &s_hudPass,      &s_menuPass,         &s_menuOpaquePass,   &s_menuUtilityPass,   &s_overlayPass,
    &s_tweakManagerPass, &s_consolePass,  &s_heapHudPass,      &s_engineHudPass,     &s_postProcessingPass,
};

// O: opaque; T: translucent; V: overlay. Cull mode none in all three.
qmRenderStateBlock OpaqueBlock()
{
    qmRenderStateBlock block;
    block.m_depthWrite = 1;
    block.m_depthTest = 1;
    block.m_blendEnable = 0;
    block.m_colorWriteAlpha = block.m_colorWriteRed = block.m_colorWriteGreen = block.m_colorWriteBlue = 1;
    return block;
}

qmRenderStateBlock TranslucentBlock()
{
    qmRenderStateBlock block;
    block.m_depthWrite = 0;
    block.m_depthTest = 1;
    block.m_blendEnable = 1;
    // With alpha writes off, the target's alpha is kept while colour is blended.
    block.m_colorWriteAlpha = 0;
    block.m_colorWriteRed = block.m_colorWriteGreen = block.m_colorWriteBlue = 1;
    return block;
}

qmRenderStateBlock OverlayBlock()
{
    qmRenderStateBlock block;
    block.m_depthWrite = 0;
    block.m_depthTest = 0;
    block.m_blendEnable = 1;
    block.m_colorWriteAlpha = block.m_colorWriteRed = block.m_colorWriteGreen = block.m_colorWriteBlue = 1;
    return block;
}

}  // namespace

void qmRenderPasses::AddPass(qmRenderPass* pass)
{
    QM_ASSERT(pass);
    if (!pass)
        return;
    QM_ASSERT(!pass->m_passListNode.IsLinked());
    // A pass that is already linked is reported and left where it is.
    if (!pass->m_passListNode.IsLinked())
        s_passList.PushBack(&pass->m_passListNode);
}

qmList<qmRenderPass>& qmRenderPasses::GetPasses()
{
    return s_passList;
}

qmRenderPass* qmRenderPasses::GetPass(u32 enginePass)
{
    QM_ASSERT(enginePass < kNumEnginePasses);
    // Out-of-range ids give null here, and an empty string from GetPassName, instead of reading
    // past the tables.
    return enginePass < kNumEnginePasses ? kEnginePasses[enginePass] : nullptr;
}

const char* qmRenderPasses::GetPassName(u32 enginePass)
{
    return enginePass < kNumEnginePasses ? kPassNames[enginePass] : "";
}

bool qmRenderPasses::AreDefaultPassesCreated()
{
    return s_defaultPassesCreated;
}

void qmRenderPasses::CreateDefaultPasses()
{
    // The passes are static and configured once, but the targets they draw
    // into belong to the render manager's table, made anew with each device.
    if (qmRenderTargets* targets = qmRenderTargets::PeekSingleton())
        if (!targets->HasEngineRenderTargets())
            targets->CreateEngineRenderTargets();
    // Everything below runs once per process, even when the targets are made again.
    if (s_defaultPassesCreated)
        return;
    s_defaultPassesCreated = true;

    // The light pre-pass blends without a depth test and writes alpha; it starts disabled.
    qmRenderStateBlock lightPrePass = TranslucentBlock();
    lightPrePass.m_depthTest = 0;
    lightPrePass.m_colorWriteAlpha = 1;
    s_lightPrePass.SetStateBlock(lightPrePass);
    s_lightPrePass.SetEnabled(false);

    s_opaquePass.SetStateBlock(OpaqueBlock());
    // The pass was constructed with the depth clear on, so this makes it clear colour and depth
    // together.
    s_opaquePass.SetClear(true, kOpaqueClearColour);
    s_opaquePass.SetSortKey(&qmRenderPass::SortKeyDepthA);
    s_opaquePass.SetPassFlags(qmRenderPass::kPassFlag_Opaque | qmRenderPass::kPassFlag_Wireframe, true);

    s_translucentPass.SetStateBlock(TranslucentBlock());
    s_translucentPass.SetSortKey(&qmRenderPass::SortKeyDepthB);
    s_translucentPass.SetPassFlags(qmRenderPass::kPassFlag_Wireframe, true);

    qmRenderStateBlock effectOverlay = TranslucentBlock();
    effectOverlay.m_depthTest = 0;
    s_effectOverlayPass.SetStateBlock(effectOverlay);
    s_effectOverlayPass.SetSortKey(&qmRenderPass::SortKeyDepthB);

    s_refractionPass.SetStateBlock(TranslucentBlock());
    s_refractionPass.SetSortKey(&qmRenderPass::SortKeyDepthB);

    // These four sort by key B; the menu opaque pass uses key A with opaque states, and the
    // remaining overlays stay unsorted.
    qmRenderPass* const overlaysByDepth[] = {&s_hudPass, &s_menuPass, &s_menuUtilityPass, &s_overlayPass};
    for (qmRenderPass* pass : overlaysByDepth) {
        pass->SetStateBlock(OverlayBlock());
        pass->SetSortKey(&qmRenderPass::SortKeyDepthB);
    }
    s_menuOpaquePass.SetStateBlock(OpaqueBlock());
    s_menuOpaquePass.SetSortKey(&qmRenderPass::SortKeyDepthA);

    qmRenderPass* const unsortedOverlays[] = {&s_tweakManagerPass, &s_consolePass, &s_heapHudPass,
                                              &s_engineHudPass};
    for (qmRenderPass* pass : unsortedOverlays)
        pass->SetStateBlock(OverlayBlock());

    qmRenderStateBlock postProcessing = OverlayBlock();
    postProcessing.m_blendEnable = 0;
    s_postProcessingPass.SetStateBlock(postProcessing);
    // Post processing draws into the back buffer (-1) without blending and over the whole target,
    // with no dynamic-resolution scaling.
    s_postProcessingPass.SetDynamicResolution(false);

    // Names are set before linking, and list order follows kEnginePasses, so Light Pre-Pass packs
    // first and Post Processing last.
    for (u32 i = 0; i < kNumEnginePasses; ++i) {
        kEnginePasses[i]->SetName(kPassNames[i]);
        AddPass(kEnginePasses[i]);
    }
    // The overlays and the final blit work on target 2: the post-processing
    // combines the scene drawn into target 1 into it once the Translucent
    // pass is done.
    qmPostProcessUber::RegisterPostProcesses();
    // The default camera gets its 2D setup here, after every pass is configured.
    qmRenderPass::GetDefaultCamera().InitDefault2D();
}

void qmRenderPasses::ResetOpaqueClear()
{
    s_opaquePass.SetClear(true, kOpaqueClearColour);
}

bool qmRenderPasses::AddActiveObject(qmRenderObject* object, f32 key)
{
    QM_ASSERT_TEXT(s_numActiveRenderObjs < kMaxActiveRenderObjects, "m_numActiveRenderObjs != kMaxActiveRenderObjects",
                   "qmRenderPasses::AddActiveObject(ERROR) More than %u visible render objects; the rest are not drawn "
                   "this frame.\n",
                   kMaxActiveRenderObjects);
    // When the arrays are full the object is rejected: the pass does not count it, and it is not
    // drawn this frame.
    if (s_numActiveRenderObjs >= kMaxActiveRenderObjects)
        return false;
    s_activeRenderObjs[s_numActiveRenderObjs] = object;
    s_activeKeys[s_numActiveRenderObjs] = key;
    ++s_numActiveRenderObjs;
    return true;
}

qmRenderObject** qmRenderPasses::GetActiveObjectsEnd()
{
    // Points just past the last used entry; a pass takes this as the start of its slice before it
    // adds anything.
    return s_activeRenderObjs + s_numActiveRenderObjs;
}

f32* qmRenderPasses::GetActiveKeysEnd()
{
    return s_activeKeys + s_numActiveRenderObjs;
}

void qmRenderPasses::GetRenderTargetSize(s32 renderTargetId, u32& width, u32& height)
{
    width = height = 0;
    if (qmRenderTargets* targets = qmRenderTargets::PeekSingleton()) {
        // With a target table, -1 and existing ids are looked up in it and unknown ids stay 0 x 0;
        // the back buffer is read directly only when there is no table.
        if (renderTargetId == -1 || targets->Exists(renderTargetId))
            targets->GetRenderTargetSize(renderTargetId, &width, &height);
        return;
    }
    qmRenderDevice* device = qmRenderDevice::PeekSingleton();
    if (renderTargetId == -1 && device) {
        width = device->GetBackBufferWidth();
        height = device->GetBackBufferHeight();
    }
}

void qmRenderPasses::GetDynamicResolutionScales(f32& sx, f32& sy)
{
    f32 s = s_dynamicResolution;
    // Values outside (0, 1] fall back to full size, and so does NaN, which fails both comparisons.
    if (!(s > 0.0f && s <= 1.0f))
        s = 1.0f;
    // Width is rounded to whole pixels of 1920, and height is the ceiling of the 16:9 height of
    // that width: s = 0.333 gives width 639 and sx ≈ 0.3328, then height ceil(359.4375) = 360 and
    // sy ≈ 0.3333.
    f32 width = std::floor(s * 1920.0f + 0.5f);
    sx = width / 1920.0f;
    sy = std::ceil(width * 9.0f / 16.0f) / 1080.0f;
}

void qmRenderPasses::Cull()
{
    // Restarting the shared arrays makes every pass's slice from the last frame stale, so Pack
    // must follow Cull within the same frame.
    s_numActiveRenderObjs = 0;
    qmRenderObject::ResetNumCulled();
    for (qmListNode<qmRenderPass>* node = s_passList.GetHead(); node; node = node->GetNext()) {
        qmRenderPass* pass = node->GetData();
        if (!pass->GetCamera())
            continue;
        // Updated before the pass culls, because objects cull against this camera.
        pass->GetCamera()->UpdateViewProjection();
        pass->Cull();
    }
    s_stats.renderObjsCulled = qmRenderObject::GetNumCulled();
    qmPerfHud::SetIntMarker("renderObjsCulled", static_cast<s32>(s_stats.renderObjsCulled));
}

void qmRenderPasses::Pack()
{
    // Without a window nothing is packed and the stats keep their last values, but the render
    // manager still ends the frame.
    if (qmRenderDevice::GetWindow()) {
        qmRenderCommandList& list = qmRenderCommandList::GetGameList();
        u32 members = 0;
        for (qmListNode<qmRenderPass>* node = s_passList.GetHead(); node; node = node->GetNext()) {
            node->GetData()->Pack(list);
            // renderObjs counts the members of every pass, visible or not.
            members += node->GetData()->GetNumRenderObjects();
        }
        s_stats.renderObjs = members;
        // The fraction of the command list's capacity used: half the bytes gives 0.5.
        s_stats.cmdList = static_cast<f32>(list.GetBytesWritten()) / static_cast<f32>(qmRenderCommandList::kRenderListBytes);
        qmPerfHud::SetIntMarker("renderObjs", static_cast<s32>(members));
        qmPerfHud::SetPercentMarker("cmdList", s_stats.cmdList);
    }
    qmRenderManager::PostFrame();
}
