// qmPostProcessUber: settings, the colour-grading tables and their release
// list, the per-frame state blocks, the render-thread chain (blur, combine)
// and the registration of the engine's post-process objects.
#include "render/qmPostProcessUber.h"

#include <atomic>
#include <new>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "base/qmWaitLimits.h"
#include "d3d9/D3D9Types.h"
#include "render/qmColor.h"
#include "render/qmPerfHud.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderDevice.h"
#include "render/qmRenderManager.h"
#include "render/qmRenderObjectFinalBlit.h"
#include "render/qmRenderObjectGAnimMesh.h"
#include "render/qmRenderObjectScreenshot.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderPasses.h"
#include "render/qmRenderShared.h"
#include "render/qmRenderTargets.h"
#include "render/qmShaders.h"
#include "render/qmTexture.h"
#include "tweak/qmTweakManager.h"
#include "win32/Sync.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Program ids passed to qmShaders::GetProgram for the two blur passes and for the downsample that
// comes before them in Render.
constexpr s32 kUberHorizontalBlurProgram = 4187;
constexpr s32 kUberVerticalBlurProgram = 4188;
constexpr s32 kUberDownsampleProgram = 4317;
// The smallest near distance SetDepthOfField accepts, and the smallest gap it keeps between near,
// focus and far.
constexpr f32 kUberMinDepthOfFieldStep = 0.01f;

// Depth fog, read by the mesh shaders.
bool s_uberFogEnabled = false;
// The "Depth Fog" tweaks are bound to these variables. A tweak edit writes here directly, and
// OnUberFogTweak then forwards the new values to the meshes.
f32 s_uberFogNear = 0.0f;
f32 s_uberFogFar = 100.0f;
// No tweak is bound to the fourth component, and RegisterPostProcesses keeps its current value
// when it resets the fog.
f32 s_uberFogColor[4] = {0.75f, 0.75f, 0.75f, 0.0f};

// The FXAA state of the last rendered frame (render thread writes, the HUD reads).
std::atomic<bool> s_uberFxaaActive{false};

// When a is NaN the comparison fails and b is returned, so UberMax(NaN, 0.01f) gives 0.01f.
inline f32 UberMax(f32 a, f32 b) { return a > b ? a : b; }

// Saturates instead of wrapping: 70000 becomes 65535, while 1280 passes through unchanged. Render
// uses it for viewport sizes.
inline u16 UberToU16(u32 value) { return static_cast<u16>(value > 0xFFFFu ? 0xFFFFu : value); }

// The "$Graphics" tweaks, registered once a tweak manager exists.
bool s_uberTweaksRegistered = false;
// Shutdown removes each of these folders under "$Graphics". They are the folders
// RegisterPostProcesses adds items to, with Hue/Sat and Tint nested under "Tone Mapping".
const char* const kUberTweakFolders[] = {"Bloom", "Depth of Field", "Tone Mapping", "Depth Fog"};

// These callbacks are free functions, so each one reaches the object through the singleton. The
// member setters only record the switch, and SyncTweaks applies it later.
void OnUberBloomTweak(bool enabled) { qmPostProcessUber::GetInstance()->OnBloomTweakChanged(enabled); }
void OnUberDepthOfFieldTweak(bool enabled) { qmPostProcessUber::GetInstance()->OnDepthOfFieldTweakChanged(enabled); }
void OnUberHueSatTweak(bool enabled) { qmPostProcessUber::GetInstance()->OnHueSatTweakChanged(enabled); }
void OnUberTintTweak(bool enabled) { qmPostProcessUber::GetInstance()->OnTintTweakChanged(enabled); }
// The fog switch does not use the mirror scheme: it takes effect at once and also pushes the flag
// to the meshes.
void OnUberFogSwitchTweak(bool enabled) { qmPostProcessUber::SetDepthFogEnabled(enabled); }
// The meshes read the fog through their own copy: an edit is passed on.
void OnUberFogTweak(f32 value)
{
    (void)value;
    // The value argument is ignored because the tweak has already written it into the static
    // storage. All six fog values are sent again so the meshes' copy matches.
    qmPostProcessUber::SetDepthFog(s_uberFogNear, s_uberFogFar, s_uberFogColor[0], s_uberFogColor[1],
                                   s_uberFogColor[2], s_uberFogColor[3]);
}

}  // namespace

// Starts with the default effects, depth of field at 5/10/20, bloom intensity 1 and no tables. The
// tweak mirrors stay at zero until RegisterPostProcesses seeds them.
qmPostProcessUber::qmPostProcessUber(s32 sceneTarget, s32 outputTarget, s32 blurTargetA, s32 blurTargetB)
    : qmRenderObject(0),
      m_effects(kDefaultEffects),
      m_sceneTarget(sceneTarget),
      m_outputTarget(outputTarget),
      m_blurTargetA(blurTargetA),
      m_blurTargetB(blurTargetB),
      m_dofNear(5.0f),
      m_dofFocus(10.0f),
      m_dofFar(20.0f),
      m_bloomIntensity(1.0f),
      m_hueSatIntensity(0.0f),
      m_hue(0.0f),
      m_saturation(0.0f),
      m_lutPercent(0.0f),
      m_tint{0.0f, 0.0f, 0.0f, 0.0f},
      m_currentLUT(nullptr),
      m_nextLUT(nullptr),
      m_releaseHead(nullptr),
      m_releaseTail(nullptr),
      m_releaseCount(0),
      m_stateSlab(nullptr),
      m_slowFrameCounter(0),
      m_tweakBloom(0),
      m_tweakDepthOfField(0),
      m_tweakHueSat(0),
      m_tweakTint(0),
      m_bloomChanged(0),
      m_depthOfFieldChanged(0),
      m_hueSatChanged(0),
      m_tintChanged(0)
{
    // The slab lives in the object (it exists before the heaps do).
    m_stateSlab = new (m_stateSlabStorage) qmSlabAllocatorBase();
    // The slab has kStateBlocks State-sized slots. Pack takes one slot per frame and
    // RenderCallback returns it, so while every slot is in flight AllocState fails and that frame
    // queues no chain.
    m_stateSlab->Init(sizeof(State), kStateBlocks, "Post Process Uber States");
}

// Tables still held at exit stay with the process: their textures belong to
// the render side, which is gone by then (Shutdown releases them in time).
qmPostProcessUber::~qmPostProcessUber()
{
    // Under AddressSanitizer the slab poisons its free slots; an object that
    // is not static hands its storage back clean.
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(m_stateSlabStorage, sizeof(m_stateSlabStorage));
#endif
}

qmPostProcessUber* qmPostProcessUber::GetInstance()
{
    // A function-local static, built on the first call. The constructor's slab Init runs at that
    // point. The arguments are the scene, output, blur A and blur B target ids, in parameter
    // order.
    static qmPostProcessUber s_instance(1, 2, 3, 4);
    return &s_instance;
}

// ---------------------------------------------------------------- settings

void qmPostProcessUber::SetDepthOfFieldEnabled(bool enabled)
{
    // Only the depth-of-field bit changes; every other effect bit is kept.
    m_effects = enabled ? (m_effects | kEffect_DepthOfField) : (m_effects & ~kEffect_DepthOfField);
}

void qmPostProcessUber::SetDepthOfField(f32 nearDist, f32 focus, f32 farDist)
{
    // Each bound depends on the previous result. (0, 0, 0) gives 0.01, 0.02, 0.03, and (5, 3, 20)
    // gives 5, 5.01, 20.
    m_dofNear = UberMax(nearDist, kUberMinDepthOfFieldStep);
    m_dofFocus = UberMax(focus, m_dofNear + kUberMinDepthOfFieldStep);
    m_dofFar = UberMax(farDist, m_dofFocus + kUberMinDepthOfFieldStep);
}

void qmPostProcessUber::SetBloomEnabled(bool enabled)
{
    m_effects = enabled ? (m_effects | kEffect_Bloom) : (m_effects & ~kEffect_Bloom);
}

// The values are stored with no range checks. ComputeCombineFlags uses the hue/saturation path
// only while the intensity is above zero.
void qmPostProcessUber::SetHueSat(f32 intensity, f32 hue, f32 saturation)
{
    m_hueSatIntensity = intensity;
    m_hue = hue;
    m_saturation = saturation;
}

// The fourth value is the intensity. Tint is enabled only while it is above zero, and the combine
// uploads all four values as pixel constant 5.
void qmPostProcessUber::SetTint(f32 r, f32 g, f32 b, f32 intensity)
{
    m_tint[0] = r;
    m_tint[1] = g;
    m_tint[2] = b;
    m_tint[3] = intensity;
}

// ---------------------------------------------------------------- colour-grading tables

qmPNGTexture* qmPostProcessUber::NewLUT(const char* fileName)
{
    // Slots come from a fixed pool of kTexturePoolSize. Every table that is live or waiting on the
    // release list occupies one.
    void* memory = m_texturePool.Alloc();
    QM_ASSERT_TEXT(memory, "alloc", "qmPostProcessUber::SetNewLUT(ERROR) : texture pool is full, is m_texturePool too small?");
    if (!memory)
        return nullptr;
    // Builds a kLUTSize cube from the file. Its device texture may not be ready yet, which is why
    // Pack and WalkReleaseList call Finish.
    return new (memory) qmPNGTexture(fileName, kLUTSize, kLUTSize, kLUTSize);
}

// A null texture does nothing. The explicit destructor call pairs with the placement new in
// NewLUT, and runs before the slot goes back to the pool.
void qmPostProcessUber::FreeLUT(qmPNGTexture* texture)
{
    if (!texture)
        return;
    // The destructor hands the device texture to the deferred release lists.
    texture->~qmPNGTexture();
    m_texturePool.Free(texture);
}

// At most two tables are kept. If the allocation fails, both slots stay unchanged.
void qmPostProcessUber::SetNewLUT(const char* fileName)
{
    if (!fileName) {
        qmSystem::DebugPrint("qmPostProcessUber::SetNewLUT(ERROR) : no file name given.\n");
        return;
    }
    qmPNGTexture* texture = NewLUT(fileName);
    if (!texture)
        return;
    if (!m_currentLUT) {
        m_currentLUT = texture;
    } else if (!m_nextLUT) {
        m_nextLUT = texture;
    } else {
        // The oldest table is put on the release list rather than destroyed here. A later walk of
        // the list frees it once its texture is ready.
        Release(m_currentLUT);
        m_currentLUT = m_nextLUT;
        m_nextLUT = texture;
    }
}

// Both paths go through Release, so an empty slot is skipped. ClearLUTs(false) keeps the current
// table.
void qmPostProcessUber::ClearLUTs(bool all)
{
    if (all) {
        Release(m_currentLUT);
        m_currentLUT = nullptr;
    }
    Release(m_nextLUT);
    m_nextLUT = nullptr;
}

void qmPostProcessUber::Release(qmPNGTexture* texture)
{
    if (!texture)
        return;
    // Each queued texture also needs an entry slot, taken from a second pool of kReleasePoolSize.
    void* memory = m_releasePool.Alloc();
    QM_ASSERT_TEXT(memory, "alloc",
                   "qmPostProcessUber::Release(ERROR) : texture pool is full, is m_textureReleasePool too small?");
    if (!memory) {
        // Nothing is lost: the texture goes now (its destructor waits for a
        // decompression that is still running).
        FreeLUT(texture);
        return;
    }
    // Entries are appended at the tail, so the list stays in release order and walks visit the
    // oldest entry first.
    ReleaseEntry* entry = new (memory) ReleaseEntry{texture, nullptr, m_releaseTail};
    if (m_releaseTail)
        m_releaseTail->m_next = entry;
    else
        m_releaseHead = entry;
    m_releaseTail = entry;
    // m_releaseCount tracks the list length; WalkReleaseList decrements it for each entry it
    // unlinks.
    ++m_releaseCount;
}

u32 qmPostProcessUber::GetTexturePoolUsed() const { return m_texturePool.GetUsedCount(); }

u32 qmPostProcessUber::GetReleasePoolUsed() const { return m_releasePool.GetUsedCount(); }

// Makes one pass over the list. A texture that is not ready is asked to Finish. Entries whose
// texture is missing or ready are unlinked and freed. Returns true only if the list ends up empty.
bool qmPostProcessUber::WalkReleaseList()
{
    ReleaseEntry* entry = m_releaseHead;
    while (entry) {
        // The next pointer is read first, because this entry may be unlinked and returned to the
        // pool below.
        ReleaseEntry* next = entry->m_next;
        qmTexture* texture = entry->m_texture->GetTexture();
        if (texture && !texture->IsReady())
            texture->Finish();
        // Readiness is checked again after Finish, so an entry that completes now is freed in the
        // same pass. An entry still loading stays for a later walk.
        if (!texture || texture->IsReady()) {
            // Unlinks the entry from the doubly linked list, moving the head or tail when the
            // entry sits at an end.
            if (entry->m_prev)
                entry->m_prev->m_next = entry->m_next;
            else
                m_releaseHead = entry->m_next;
            if (entry->m_next)
                entry->m_next->m_prev = entry->m_prev;
            else
                m_releaseTail = entry->m_prev;
            --m_releaseCount;
            // Frees the table and its pool slot, then the entry's own slot.
            FreeLUT(entry->m_texture);
            entry->~ReleaseEntry();
            m_releasePool.Free(entry);
        }
        entry = next;
    }
    return m_releaseHead == nullptr;
}

// The non-blocking form, which Pack calls once per frame; the result is not used.
void qmPostProcessUber::ProcessReleaseList() { WalkReleaseList(); }

void qmPostProcessUber::ProcessReleaseListBlocking()
{
    const u64 start = qmSystem::GetTicks();
    while (!WalkReleaseList()) {
        // Elapsed seconds times 1000 are compared with the millisecond limit. With a 2000 ms
        // limit, the first failed walk after 2 s ends the loop and leaves the remaining entries
        // queued.
        if (qmSystem::TicksToSeconds(start, qmSystem::GetTicks()) * 1000.0f >= qmWaitLimits::GetShutdownMs()) {
            qmSystem::DebugPrint("qmPostProcessUber::ProcessReleaseListBlocking(ERROR) %u colour table(s) still "
                                 "loading after %u ms; they are left to the end of the process.\n",
                                 m_releaseCount, qmWaitLimits::GetShutdownMs());
            return;
        }
        // Gives the rest of the time slice to another ready thread before the next walk.
        SwitchToThread();
    }
}

void qmPostProcessUber::Shutdown()
{
    // Both live tables are queued first, so the blocking walk frees them along with anything
    // already waiting.
    ClearLUTs(true);
    ProcessReleaseListBlocking();
    if (s_uberTweaksRegistered) {
        // With no tweak manager the folders are not removed, but the flag is still cleared, so a
        // later RegisterPostProcesses adds the items again.
        if (qmTweakManager* tweaks = qmTweakManager::GetInstance()) {
            for (const char* folder : kUberTweakFolders)
                tweaks->Remove("$Graphics", folder);
        }
        s_uberTweaksRegistered = false;
    }
}

// ---------------------------------------------------------------- depth fog

void qmPostProcessUber::SetDepthFogEnabled(bool enabled)
{
    // The static flag and the meshes' copy change together; the static flag also backs the
    // "Enabled" tweak.
    s_uberFogEnabled = enabled;
    qmRenderObjectGAnimMesh::SetDepthFogEnabled(enabled);
}

void qmPostProcessUber::SetDepthFog(f32 nearDist, f32 farDist, f32 r, f32 g, f32 b, f32 a)
{
    s_uberFogNear = nearDist;
    s_uberFogFar = farDist;
    s_uberFogColor[0] = r;
    s_uberFogColor[1] = g;
    s_uberFogColor[2] = b;
    s_uberFogColor[3] = a;
    // The meshes receive the colour packed by qmColor::FromVec4, while the static array keeps the
    // float components for the getters and the tweaks.
    qmRenderObjectGAnimMesh::SetDepthFog(nearDist, farDist, qmColor::FromVec4(r, g, b, a));
}

bool qmPostProcessUber::IsDepthFogEnabled() { return s_uberFogEnabled; }
f32 qmPostProcessUber::GetDepthFogNear() { return s_uberFogNear; }
f32 qmPostProcessUber::GetDepthFogFar() { return s_uberFogFar; }
const f32* qmPostProcessUber::GetDepthFogColor() { return s_uberFogColor; }

// ---------------------------------------------------------------- registration and tweaks

qmRenderObjectScreenshot* qmPostProcessUber::GetTranslucentScreenshot()
{
    // Both screenshot objects are function-local statics, built on first use with the same
    // argument. RegisterPostProcesses places them in different passes.
    static qmRenderObjectScreenshot s_translucentShot(2);
    return &s_translucentShot;
}

qmRenderObjectScreenshot* qmPostProcessUber::GetFinalScreenshot()
{
    static qmRenderObjectScreenshot s_finalShot(2);
    return &s_finalShot;
}

void qmPostProcessUber::RegisterPostProcesses()
{
    qmPostProcessUber* uber = GetInstance();
    if (qmRenderPass* translucent = qmRenderPasses::GetPass(qmRenderPasses::kPass_Translucent)) {
        // m_list is null while the object belongs to no pass list, so a repeated call does not add
        // any object twice.
        if (uber->m_listNode.m_list == nullptr)
            translucent->AddPostProcess(uber);
        if (GetTranslucentScreenshot()->m_listNode.m_list == nullptr)
            translucent->AddPostProcess(GetTranslucentScreenshot());
    }
    if (qmRenderPass* post = qmRenderPasses::GetPass(qmRenderPasses::kPass_PostProcessing)) {
        qmRenderObjectFinalBlit& blit = qmRenderObjectFinalBlit::GetEngineBlit();
        if (blit.m_listNode.m_list == nullptr)
            post->AddPostProcess(&blit);
        if (GetFinalScreenshot()->m_listNode.m_list == nullptr)
            post->AddPostProcess(GetFinalScreenshot());
    }
    // Resets the fog to near 0, far 100 and grey 0.75, keeping the current alpha, and then turns
    // it off. Both calls also reach the meshes.
    SetDepthFog(0.0f, 100.0f, 0.75f, 0.75f, 0.75f, s_uberFogColor[3]);
    SetDepthFogEnabled(false);
    // The switch mirrors are seeded from the effect flags so the tweaks show the current state.
    const u32 effects = uber->m_effects;
    uber->m_tweakBloom = (effects & kEffect_Bloom) ? 1 : 0;
    uber->m_tweakDepthOfField = (effects & kEffect_DepthOfField) ? 1 : 0;
    uber->m_tweakHueSat = (effects & kEffect_HueSat) ? 1 : 0;
    uber->m_tweakTint = (effects & kEffect_Tint) ? 1 : 0;

    qmTweakManager* tweaks = qmTweakManager::GetInstance();
    // Without a tweak manager nothing is registered and the flag stays false. A later call, made
    // once a manager exists, registers the items.
    if (!tweaks || s_uberTweaksRegistered)
        return;
    s_uberTweaksRegistered = true;
    // The switches bind the u8 mirrors and call back through the singleton. The floats bind the
    // settings directly, so an edit reaches the next Pack without going through SyncTweaks.
    tweaks->AddFlag("$Graphics|Bloom", "Enabled", &uber->m_tweakBloom, &OnUberBloomTweak);
    tweaks->AddFlag("$Graphics|Depth of Field", "Enabled", &uber->m_tweakDepthOfField, &OnUberDepthOfFieldTweak);
    tweaks->AddFlag("$Graphics|Tone Mapping|Hue/Sat", "Enabled", &uber->m_tweakHueSat, &OnUberHueSatTweak);
    tweaks->AddFlag("$Graphics|Tone Mapping|Tint", "Enabled", &uber->m_tweakTint, &OnUberTintTweak);
    tweaks->AddFloat("$Graphics|Bloom", "Intensity", &uber->m_bloomIntensity);
    tweaks->AddFloat("$Graphics|Depth of Field", "Near", &uber->m_dofNear);
    tweaks->AddFloat("$Graphics|Depth of Field", "Focus", &uber->m_dofFocus);
    tweaks->AddFloat("$Graphics|Depth of Field", "Far", &uber->m_dofFar);
    tweaks->AddFloat("$Graphics|Tone Mapping|Hue/Sat", "Hue", &uber->m_hue);
    tweaks->AddFloat("$Graphics|Tone Mapping|Hue/Sat", "Saturation Multi", &uber->m_saturation);
    tweaks->AddFloat("$Graphics|Tone Mapping|Hue/Sat", "Intensity", &uber->m_hueSatIntensity);
    // The tint intensity tweak binds m_tint[3], the component ComputeCombineFlags tests.
    tweaks->AddFloat("$Graphics|Tone Mapping|Tint", "Intensity", &uber->m_tint[3]);
    tweaks->AddFloat("$Graphics|Tone Mapping|Tint", "Red", &uber->m_tint[0]);
    tweaks->AddFloat("$Graphics|Tone Mapping|Tint", "Green", &uber->m_tint[1]);
    tweaks->AddFloat("$Graphics|Tone Mapping|Tint", "Blue", &uber->m_tint[2]);
    f32* const fog[] = {&s_uberFogNear, &s_uberFogFar, &s_uberFogColor[0], &s_uberFogColor[1], &s_uberFogColor[2]};
    const char* const fogNames[] = {"Near", "Far", "Red", "Green", "Blue"};
    for (u32 i = 0; i < 5; ++i) {
        // Each fog float calls OnUberFogTweak when edited, so the meshes get the change. A null
        // item is skipped.
        if (qmTweakFloat* item = tweaks->AddFloat("$Graphics|Depth Fog", fogNames[i], fog[i]))
            item->SetChangeCallback(&OnUberFogTweak);
    }
    tweaks->AddBoolWithCallback("$Graphics|Depth Fog", "Enabled", &s_uberFogEnabled, &OnUberFogSwitchTweak);
}

// Records the value and marks it changed. The effect flag itself changes only at the next
// SyncTweaks.
void qmPostProcessUber::OnBloomTweakChanged(bool enabled)
{
    m_tweakBloom = enabled ? 1 : 0;
    m_bloomChanged = 1;
}

void qmPostProcessUber::OnDepthOfFieldTweakChanged(bool enabled)
{
    m_tweakDepthOfField = enabled ? 1 : 0;
    m_depthOfFieldChanged = 1;
}

void qmPostProcessUber::OnHueSatTweakChanged(bool enabled)
{
    m_tweakHueSat = enabled ? 1 : 0;
    m_hueSatChanged = 1;
}

void qmPostProcessUber::OnTintTweakChanged(bool enabled)
{
    m_tweakTint = enabled ? 1 : 0;
    m_tintChanged = 1;
}

// Works in two phases. Changed mirrors are written into m_effects, then every unchanged mirror is
// refreshed from the flags, and all changed marks are cleared.
void qmPostProcessUber::SyncTweaks()
{
    // Changed switches go into the flags first, so that a switch turning the
    // other colour adjustment off shows in that one's mirror at once.
    if (m_bloomChanged)
        SetBloomEnabled(m_tweakBloom != 0);
    if (m_depthOfFieldChanged)
        SetDepthOfFieldEnabled(m_tweakDepthOfField != 0);
    if (m_hueSatChanged)
        m_effects = m_tweakHueSat ? ((m_effects | kEffect_HueSat) & ~kEffect_Tint) : (m_effects & ~kEffect_HueSat);
    if (m_tintChanged)
        m_effects = m_tweakTint ? ((m_effects | kEffect_Tint) & ~kEffect_HueSat) : (m_effects & ~kEffect_Tint);

    if (!m_bloomChanged)
        m_tweakBloom = ((m_effects & kEffect_Bloom) && m_bloomIntensity != 0.0f) ? 1 : 0;
    if (!m_depthOfFieldChanged)
        m_tweakDepthOfField = (m_effects & kEffect_DepthOfField) ? 1 : 0;
    if (!m_hueSatChanged)
        m_tweakHueSat = (m_effects & kEffect_HueSat) ? 1 : 0;
    if (!m_tintChanged)
        m_tweakTint = (m_effects & kEffect_Tint) ? 1 : 0;

    m_bloomChanged = m_depthOfFieldChanged = m_hueSatChanged = m_tintChanged = 0;
}

// ---------------------------------------------------------------- packing

qmPostProcessUber::State* qmPostProcessUber::AllocState()
{
    void* slot = m_stateSlab->Alloc();
    // Returns null once all kStateBlocks slots are taken. The State() form zero-initialises every
    // field before Pack fills it.
    return slot ? new (slot) State() : nullptr;
}

void qmPostProcessUber::FreeState(State* state)
{
    // Only RenderCallback frees states, after Render has finished with them.
    if (state)
        m_stateSlab->Free(state);
}

void qmPostProcessUber::Pack(qmRenderPass* pass, qmRenderCommandList& list)
{
    // Without shaders this does nothing at all: no table is reclaimed and no state is queued.
    if (!qmShaders::IsInitialized())
        return;
    ProcessReleaseList();
    qmPNGTexture* const luts[2] = {m_currentLUT, m_nextLUT};
    for (qmPNGTexture* lut : luts) {
        qmTexture* texture = lut ? lut->GetTexture() : nullptr;
        // A live table that is not yet ready is asked to Finish so that this frame can use it.
        // Render still checks IsReady and leaves out a table that is not ready.
        if (texture && !texture->IsReady())
            texture->Finish();
    }

    if (State* state = AllocState()) {
        state->m_owner = this;
        state->m_effects = m_effects;
        state->m_sceneTarget = m_sceneTarget;
        state->m_outputTarget = m_outputTarget;
        state->m_blurTargetA = m_blurTargetA;
        state->m_blurTargetB = m_blurTargetB;
        state->m_dofNear = m_dofNear;
        state->m_dofFocus = m_dofFocus;
        state->m_dofFar = m_dofFar;
        state->m_bloomIntensity = m_bloomIntensity;
        state->m_hueSatIntensity = m_hueSatIntensity;
        state->m_hue = m_hue;
        state->m_saturation = m_saturation;
        state->m_lutPercent = m_lutPercent;
        for (u32 i = 0; i < 4; ++i)
            state->m_tint[i] = m_tint[i];
        // Only device texture pointers go into the State, so the callback does not touch the
        // qmPNGTexture objects.
        state->m_currentLUT = m_currentLUT ? m_currentLUT->GetTexture() : nullptr;
        state->m_nextLUT = m_nextLUT ? m_nextLUT->GetTexture() : nullptr;
        // From here the callback owns the state. If no slot was free, the frame queues no chain,
        // but the device state below is still restored.
        list.AddCallback(&RenderCallback, state);
    }

    // The callback changed device state behind the list's back.
    list.Reset(false);
    list.ClearTexture(1);
    list.ClearTexture(2);
    for (u32 sampler = 0; sampler < 3; ++sampler)
        list.SetTextureAddress(sampler, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
    if (pass) {
        const qmRenderStateBlock& block = pass->GetStateBlock();
        list.SetColorWrite(block.m_colorWriteAlpha, block.m_colorWriteRed, block.m_colorWriteGreen,
                           block.m_colorWriteBlue);
    }
}

// ---------------------------------------------------------------- render thread

u32 qmPostProcessUber::ApplyFXAAGuard(u32 effects, f32 gpuFrameTime)
{
    // One frame slower than kSlowFrameTime restarts the counter at kSlowFrames. It counts down
    // only on frames faster than kFastFrameTime, so times between the two hold it. After a slow
    // frame, the 60th fast frame brings it to 0 and FXAA runs in that frame.
    if (gpuFrameTime > kSlowFrameTime)
        m_slowFrameCounter = kSlowFrames;
    else if (m_slowFrameCounter != 0 && gpuFrameTime < kFastFrameTime)
        --m_slowFrameCounter;
    if (m_slowFrameCounter != 0)
        effects &= ~kEffect_FXAA;
    // Stored with release order for IsFXAAActive on another thread; the HUD marker receives the
    // same value.
    s_uberFxaaActive.store((effects & kEffect_FXAA) != 0, std::memory_order_release);
    qmPerfHud::SetIntMarker("FXAA", (effects & kEffect_FXAA) != 0 ? 1 : 0);
    return effects;
}

bool qmPostProcessUber::IsFXAAActive() { return s_uberFxaaActive.load(std::memory_order_acquire); }

u32 qmPostProcessUber::ComputeCombineFlags(const State& state, bool currentLUTReady, bool nextLUTReady)
{
    // Each bit needs its effect flag plus its own condition. Bloom and hue/sat need a positive
    // intensity, and tint a positive m_tint[3]. The current-table bit needs the grading flag and a
    // ready texture, and the blend bit also needs a ready next table. The defaults with one ready
    // table give 1|2|16 = 19.
    const u32 effects = state.m_effects;
    const bool bloom = (effects & kEffect_Bloom) && state.m_bloomIntensity > 0.0f;
    const bool grading = (effects & kEffect_ColorGrading) != 0;
    const bool currentLUT = grading && currentLUTReady;
    // The blend needs the current table as well, so a ready next table on its own sets no table
    // bits.
    const bool lutBlend = currentLUT && nextLUTReady;
    const bool depthOfField = (effects & kEffect_DepthOfField) != 0;
    const bool fxaa = (effects & kEffect_FXAA) != 0;
    const bool hueSat = (effects & kEffect_HueSat) && state.m_hueSatIntensity > 0.0f;
    const bool tint = (effects & kEffect_Tint) && state.m_tint[3] > 0.0f;
    return (bloom ? 1u : 0u) | (currentLUT ? 2u : 0u) | (lutBlend ? 4u : 0u) | (depthOfField ? 8u : 0u) |
           (fxaa ? 16u : 0u) | (hueSat ? 32u : 0u) | (tint ? 64u : 0u);
}

void qmPostProcessUber::RenderCallback(void* stateBlock)
{
    State* state = static_cast<State*>(stateBlock);
    // A null block or a block with no owner is not rendered and is not returned to the slab.
    if (!state || !state->m_owner)
        return;
    qmPostProcessUber* owner = state->m_owner;
    owner->Render(*state);
    owner->FreeState(state);
}

void qmPostProcessUber::Render(State& state)
{
    qmRenderManager* manager = qmRenderManager::PeekSingleton();
    // The guard runs before the early returns, so the counter advances even on frames that draw
    // nothing. With no render manager the time is 0, which counts as a fast frame.
    state.m_effects = ApplyFXAAGuard(state.m_effects, manager ? manager->GetGpuFrameTime() : 0.0f);

    qmRenderDevice* device = qmRenderDevice::PeekSingleton();
    qmRenderTargets* targets = qmRenderTargets::PeekSingleton();
    qmVertexBufferBase* quad = qmRenderShared::GetQuadUV();
    if (!device || !targets || !quad || !targets->Exists(state.m_sceneTarget) ||
        !targets->Exists(state.m_outputTarget))
        return;

    const bool currentReady = state.m_currentLUT && state.m_currentLUT->IsReady();
    const bool nextReady = state.m_nextLUT && state.m_nextLUT->IsReady();
    const u32 flags = ComputeCombineFlags(state, currentReady, nextReady);
    const bool bloom = (flags & 1u) != 0, currentLUT = (flags & 2u) != 0, lutBlend = (flags & 4u) != 0;
    const bool depthOfField = (flags & 8u) != 0, fxaa = (flags & 16u) != 0, hueSat = (flags & 32u) != 0;
    const bool tint = (flags & 64u) != 0;
    // Blurring runs only when depth of field or bloom needs it and both blur targets exist. A
    // zero-sized blur target also turns it off below.
    bool blur = (depthOfField || bloom) && targets->Exists(state.m_blurTargetA) &&
                targets->Exists(state.m_blurTargetB);

    const f32 W = static_cast<f32>(device->GetRenderWidth()), H = static_cast<f32>(device->GetRenderHeight());
    u32 blurWidth = 0, blurHeight = 0;
    if (blur)
        targets->GetRenderTargetSize(state.m_blurTargetA, &blurWidth, &blurHeight);
    // A zero or NaN render size ends the frame before any command is recorded.
    if (!(W > 0.0f && H > 0.0f))
        return;
    if (blurWidth == 0 || blurHeight == 0)
        blur = false;
    // w and h are the blur size when blurring, otherwise the full size. A 1280x720 frame with a
    // 320x180 blur target gives a vertical step of 1/180 and a horizontal step of 1/320.
    const f32 w = blur ? static_cast<f32>(blurWidth) : W, h = blur ? static_cast<f32>(blurHeight) : H;

    // The chain is written into a list of its own and run at once; the
    // frame's list resets its state cache after this callback.
    alignas(8) static u32 s_words[1024];
    // The command buffer is a single static array, so two Render calls must never overlap.
    qmRenderCommandList list(s_words, sizeof(s_words));
    for (u32 sampler = 0; sampler < 3; ++sampler)
        list.SetTextureAddress(sampler, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
    list.SetStreamSource(quad);
    list.SetBlendEnable(0);
    list.SetBlendFunc(D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLEND_ZERO);
    list.SetDepthTest(0);
    list.SetDepthWrite(0);

    // Three passes alternate between the two blur targets. The scene is downsampled into A, A is
    // blurred vertically into B, and B horizontally back into A. Each pass is resolved before the
    // next one reads it, and A ends up holding the blur the combine samples.
    if (blur) {
        list.SetColorWrite(1, 1, 1, 1);
        list.SetRenderTarget(state.m_blurTargetA, 0);
        list.SetViewport(0, 0, UberToU16(blurWidth), UberToU16(blurHeight), 0.0f, 1.0f);
        const qmShaderProgram* downsample = qmShaders::GetProgram(kUberDownsampleProgram);
        list.SetShader(downsample);
        // These vertex constants use the full render size: one texel, then half a texel.
        const f32 downsampleVC[4] = {1.0f / W, 1.0f / H, 0.5f / W, 0.5f / H};
        list.SetVertexShaderConstantF(0, downsampleVC, 1);
        list.SetTextureRT(0, state.m_sceneTarget);
        list.UnsetShader(downsample);
        list.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
        list.ResolveRenderTargets(0);

        // A half-texel offset at the blur size. The pixel constant's x is the blur step: 1/h for
        // the vertical pass, rewritten to 1/w for the horizontal one.
        const f32 blurVC[4] = {0.5f / w, 0.5f / h, 0.0f, 0.0f};
        f32 stepPC[4] = {1.0f / h, 0.0f, 0.0f, 0.0f};
        list.SetRenderTarget(state.m_blurTargetB, 0);
        list.SetVertexShaderConstantF(0, blurVC, 1);
        list.SetPixelShaderConstantF(0, stepPC, 1);
        list.SetTextureRT(0, state.m_blurTargetA);
        const qmShaderProgram* vertical = qmShaders::GetProgram(kUberVerticalBlurProgram);
        list.SetShader(vertical);
        list.UnsetShader(vertical);
        list.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
        list.ResolveRenderTargets(0);

        // Only x changes. The vertex constant and the viewport set earlier still apply.
        stepPC[0] = 1.0f / w;
        list.SetRenderTarget(state.m_blurTargetA, 0);
        list.SetPixelShaderConstantF(0, stepPC, 1);
        list.SetTextureRT(0, state.m_blurTargetB);
        const qmShaderProgram* horizontal = qmShaders::GetProgram(kUberHorizontalBlurProgram);
        list.SetShader(horizontal);
        list.UnsetShader(horizontal);
        list.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
        list.ResolveRenderTargets(0);
    }

    // The combine.
    const qmShaderProgram* combine =
        qmShaders::SelectPostProcessShader(blur && bloom, currentLUT, lutBlend, blur && depthOfField, fxaa, hueSat, tint);
    // The selector receives bloom and depth of field only when the blur ran. If it returns no
    // program, nothing is drawn, but the list still executes.
    if (combine) {
        list.SetShader(combine);
        list.SetRenderTarget(state.m_outputTarget, 0);
        // The combine draws at the full render size, unlike the blur passes.
        list.SetViewport(0, 0, UberToU16(static_cast<u32>(W)), UberToU16(static_cast<u32>(H)), 0.0f, 1.0f);
        list.SetColorWrite(0, 1, 1, 1);
        // Half-texel offsets for the full-size scene (x, y) and for the blur texture (z, w).
        const f32 combineVC[4] = {0.5f / W, 0.5f / H, 0.5f / w, 0.5f / h};
        list.SetVertexShaderConstantF(0, combineVC, 1);
        if (fxaa) {
            const f32 fxaaPC[20] = {1.0f / W,  1.0f / H,  0.0f,      0.0f,      -0.5f / W, -0.5f / H, 0.5f / W,
                                    0.5f / H,  -2.0f / W, -2.0f / H, 2.0f / W,  2.0f / H,  8.0f / W,  8.0f / H,
                                    -4.0f / W, -4.0f / H, 1.0f,      -1.0f,     0.25f,     -0.25f};
            // The twenty floats fill five pixel constants, starting at register 0.
            list.SetPixelShaderConstantF(0, fxaaPC, 5);
        }
        // Register 5 holds either the hue/sat values or the tint. Hue/sat takes it when both flags
        // are set.
        if (hueSat) {
            const f32 hueSatPC[4] = {state.m_hue, state.m_saturation, state.m_hueSatIntensity, 0.0f};
            list.SetPixelShaderConstantF(5, hueSatPC, 1);
        } else if (tint) {
            list.SetPixelShaderConstantF(5, state.m_tint, 1);
        }
        if (bloom) {
            const f32 bloomPC[4] = {state.m_bloomIntensity, 0.0f, 0.0f, 0.0f};
            list.SetPixelShaderConstantF(6, bloomPC, 1);
        }
        // The blend percentage goes to register 7 whenever a current table is used, whether or not
        // a next table blends.
        if (currentLUT) {
            const f32 lutPC[4] = {state.m_lutPercent, 0.0f, 0.0f, 0.0f};
            list.SetPixelShaderConstantF(7, lutPC, 1);
        }
        // Samplers are numbered in order, so positions shift. Without blur the current table takes
        // sampler 1, with blur sampler 2, and the next table follows it.
        u32 sampler = 0;
        list.SetTextureRT(sampler++, state.m_sceneTarget);
        if (blur)
            list.SetTextureRT(sampler++, state.m_blurTargetA);
        if (currentLUT)
            list.SetTexture(sampler++, state.m_currentLUT);
        if (lutBlend)
            list.SetTexture(sampler++, state.m_nextLUT);
        list.UnsetShader(combine);
        list.DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
        // No sampler keeps a table that may be released after this frame.
        for (u32 i = 1; i < sampler; ++i)
            list.ClearTexture(i);
    }
    // Everything recorded above runs here, on the render thread, inside the callback.
    list.Execute();
}
