// qmPostProcessUber: the full-screen post-process that finishes the frame
// after the Translucent pass. A blurred copy of the scene (downsample, then a
// vertical and a horizontal blur at blur target A's size) feeds depth of field
// and bloom; one combine shader then adds bloom, blends the depth-of-field
// blur, applies a hue/saturation or a tint adjustment, up to two 32x32x32
// colour-grading tables blended by a percentage, and FXAA.
//
// One static instance. Settings are written on the game thread; Pack copies
// them into a state block (a slab of four), and the render callback reads
// only that block. Colour-grading textures leave through a release list and
// are freed by the first Pack that finds them ready. FXAA turns itself off for
// 60 frames when the GPU time of a frame passes 1/63 s.
//
// The module also owns the depth-fog settings the mesh shaders read, and the
// engine's post-process objects: the two screenshot objects and the final
// blit, registered with their passes by RegisterPostProcesses.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmObjectPool.h"
#include "memory/qmSlabAllocator.h"
#include "render/qmPNGTexture.h"
#include "render/qmRenderObject.h"

class qmRenderObjectScreenshot;
class qmTexture;

class qmPostProcessUber : public qmRenderObject {
public:
    enum EffectFlags : u32 {
        kEffect_DepthOfField = 1u << 0,
        kEffect_Bloom = 1u << 1,
        kEffect_FXAA = 1u << 2,
        kEffect_HueSat = 1u << 3,
        kEffect_Tint = 1u << 4,
        kEffect_ColorGrading = 1u << 5,
    };
    static constexpr u32 kDefaultEffects = kEffect_Bloom | kEffect_FXAA | kEffect_ColorGrading;
    static constexpr u32 kLUTSize = 32;
    static constexpr u32 kTexturePoolSize = 8;
    static constexpr u32 kReleasePoolSize = 8;
    static constexpr u32 kStateBlocks = 4;
    static constexpr s32 kSlowFrames = 60;
    static constexpr f32 kSlowFrameTime = 1.0f / 63.0f;
    static constexpr f32 kFastFrameTime = 1.0f / 70.0f;

    // The settings copied into each packed frame.
    struct State {
        qmPostProcessUber* m_owner;
        u32 m_effects;
        s32 m_sceneTarget;
        s32 m_outputTarget;
        s32 m_blurTargetA;
        s32 m_blurTargetB;
        f32 m_dofNear;
        f32 m_dofFocus;
        f32 m_dofFar;
        f32 m_bloomIntensity;
        f32 m_hueSatIntensity;
        f32 m_hue;
        f32 m_saturation;
        f32 m_lutPercent;
        f32 m_tint[4];
        // The tables' device textures (a table released meanwhile keeps its
        // texture until the GPU has finished the frame).
        qmTexture* m_currentLUT;
        qmTexture* m_nextLUT;
    };

    qmPostProcessUber(s32 sceneTarget, s32 outputTarget, s32 blurTargetA, s32 blurTargetB);
    ~qmPostProcessUber() override;

    static qmPostProcessUber* GetInstance();

    void Pack(qmRenderPass* pass, qmRenderCommandList& list) override;

    // Depth of field: near >= 0.01, focus >= near + 0.01, far >= focus + 0.01.
    void SetDepthOfFieldEnabled(bool enabled);
    bool IsDepthOfFieldEnabled() const { return (m_effects & kEffect_DepthOfField) != 0; }
    void SetDepthOfField(f32 nearDist, f32 focus, f32 farDist);
    f32 GetDepthOfFieldNear() const { return m_dofNear; }
    f32 GetDepthOfFieldFocus() const { return m_dofFocus; }
    f32 GetDepthOfFieldFar() const { return m_dofFar; }

    // Bloom: an intensity of 0 draws no bloom even while enabled.
    void SetBloomEnabled(bool enabled);
    bool IsBloomEnabled() const { return (m_effects & kEffect_Bloom) != 0; }
    void SetBloomLevel(f32 intensity) { m_bloomIntensity = intensity; }
    f32 GetBloomLevel() const { return m_bloomIntensity; }

    // Colour grading: the first table becomes current, the second next; a
    // third releases the current one, moves next to current and becomes next.
    void SetNewLUT(const char* fileName);
    // Blend from the current table (0) to the next one (1).
    void SetLUTPercent(f32 percent) { m_lutPercent = percent; }
    f32 GetLUTPercent() const { return m_lutPercent; }
    // all: both tables go; otherwise only the next one.
    void ClearLUTs(bool all);
    qmPNGTexture* GetCurrentLUT() const { return m_currentLUT; }
    qmPNGTexture* GetNextLUT() const { return m_nextLUT; }

    // Hue/saturation and tint (never both on; see the tweak setters).
    void SetHueSat(f32 intensity, f32 hue, f32 saturation);
    void SetTint(f32 r, f32 g, f32 b, f32 intensity);

    u32 GetEffects() const { return m_effects; }
    void SetEffects(u32 effects) { m_effects = effects; }

    // Queues a colour-grading texture for release (null does nothing).
    void Release(qmPNGTexture* texture);
    // Frees every queued texture that is ready, finishing the others.
    void ProcessReleaseList();
    // Walks the release list until it is empty, yielding between walks.
    void ProcessReleaseListBlocking();
    u32 GetReleaseListCount() const { return m_releaseCount; }
    u32 GetTexturePoolUsed() const;
    u32 GetReleasePoolUsed() const;

    // Depth fog (the mesh shaders read these).
    static void SetDepthFogEnabled(bool enabled);
    static void SetDepthFog(f32 nearDist, f32 farDist, f32 r, f32 g, f32 b, f32 a);
    static bool IsDepthFogEnabled();
    static f32 GetDepthFogNear();
    static f32 GetDepthFogFar();
    static const f32* GetDepthFogColor();

    // Appends the uber object and the translucent screenshot to the
    // Translucent pass's post-process list (in place of its plain scene
    // copy), the final blit and the final screenshot to the "Post
    // Processing" pass's; resets the depth fog and the tweak mirrors.
    static void RegisterPostProcesses();
    static qmRenderObjectScreenshot* GetTranslucentScreenshot();
    static qmRenderObjectScreenshot* GetFinalScreenshot();

    // Tweak mirrors: each setter is the change callback of its "$Graphics"
    // switch and marks it changed; SyncTweaks (every frame) copies changed
    // mirrors into the flags and refreshes the others from them.
    void OnBloomTweakChanged(bool enabled);
    void OnDepthOfFieldTweakChanged(bool enabled);
    void OnHueSatTweakChanged(bool enabled);
    void OnTintTweakChanged(bool enabled);
    void SyncTweaks();
    bool GetBloomTweak() const { return m_tweakBloom != 0; }
    bool GetDepthOfFieldTweak() const { return m_tweakDepthOfField != 0; }
    bool GetHueSatTweak() const { return m_tweakHueSat != 0; }
    bool GetTintTweak() const { return m_tweakTint != 0; }

    // Foundation shutdown: every table released and freed.
    void Shutdown();

    // The FXAA guard (render thread): updates the slow-frame counter from
    // the GPU time of the last frame and returns the effects with FXAA
    // cleared while the counter runs. The result's FXAA bit is published.
    u32 ApplyFXAAGuard(u32 effects, f32 gpuFrameTime);
    s32 GetSlowFrameCounter() const { return m_slowFrameCounter; }
    // Whether FXAA ran in the last rendered frame (for the performance HUD).
    static bool IsFXAAActive();

    // The combine's program selector flags for a frame, in the selector's
    // bit order (bloom, current LUT, LUT blend, depth of field, FXAA,
    // hue/saturation, tint); LUT readiness is passed in.
    static u32 ComputeCombineFlags(const State& state, bool currentLUTReady, bool nextLUTReady);

    // The render callback, with a state block from the slab.
    static void RenderCallback(void* stateBlock);
    // Executes one frame's chain with the given settings on the render thread
    // (the render callback's work, without the slab).
    void Render(State& state);

private:
    // A texture waiting on the release list.
    struct ReleaseEntry {
        qmPNGTexture* m_texture;
        ReleaseEntry* m_next;
        ReleaseEntry* m_prev;
    };

    qmPNGTexture* NewLUT(const char* fileName);
    void FreeLUT(qmPNGTexture* texture);
    State* AllocState();
    void FreeState(State* state);
    bool WalkReleaseList();

    u32 m_effects;
    s32 m_sceneTarget;
    s32 m_outputTarget;
    s32 m_blurTargetA;
    s32 m_blurTargetB;
    f32 m_dofNear;
    f32 m_dofFocus;
    f32 m_dofFar;
    f32 m_bloomIntensity;
    f32 m_hueSatIntensity;
    f32 m_hue;
    f32 m_saturation;
    f32 m_lutPercent;
    f32 m_tint[4];
    qmPNGTexture* m_currentLUT;
    qmPNGTexture* m_nextLUT;
    ReleaseEntry* m_releaseHead;
    ReleaseEntry* m_releaseTail;
    u32 m_releaseCount;
    qmStaticObjectPool<sizeof(qmPNGTexture), kTexturePoolSize> m_texturePool;
    qmStaticObjectPool<sizeof(ReleaseEntry), kReleasePoolSize> m_releasePool;
    qmSlabAllocatorBase* m_stateSlab;
    s32 m_slowFrameCounter;
    alignas(64) u8 m_stateSlabStorage[qmSlabAllocatorBase::kHeaderSize + sizeof(State) * kStateBlocks];

    u8 m_tweakBloom;
    u8 m_tweakDepthOfField;
    u8 m_tweakHueSat;
    u8 m_tweakTint;
    u8 m_bloomChanged;
    u8 m_depthOfFieldChanged;
    u8 m_hueSatChanged;
    u8 m_tintChanged;
};
