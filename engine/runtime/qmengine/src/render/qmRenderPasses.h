// qmRenderPasses: the engine's render passes in drawing order and the frame's
// shared array of visible objects (2,048 at most).
//
// Frame (game thread): Cull collects every pass's visible objects, then Pack
// writes every pass into the game render list and posts the frame message to
// the render thread:
//
//   qmRenderPasses::Cull();
//   ... light manager, transfer list ...
//   qmRenderPasses::Pack();
//
// The fifteen engine passes are static objects; CreateDefaultPasses (from
// the foundation job's start-up) configures them and adds them to the pass
// list once, and creates the engine render targets in the current target
// table when that table does not have them yet.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"

class qmRenderObject;
class qmRenderPass;

class qmRenderPasses {
public:
    static constexpr u32 kMaxActiveRenderObjects = 2048;

    // The engine passes, in drawing order.
    enum EnginePass {
        kPass_LightPrePass = 0,
        kPass_Opaque,
        kPass_Translucent,
        kPass_EffectOverlay,
        kPass_Refraction,
        kPass_HUD,
        kPass_Menu,
        kPass_MenuOpaque,
        kPass_MenuUtility,
        kPass_Overlay,
        kPass_TweakManager,
        kPass_Console,
        kPass_HeapHUD,
        kPass_EngineHUD,
        kPass_PostProcessing,
        kNumEnginePasses
    };
    static constexpr u32 kOpaqueClearColour = 0x00C800C8u;

    // Appends at the tail of the drawing order.
    static void AddPass(qmRenderPass* pass);
    static qmList<qmRenderPass>& GetPasses();
    // The engine pass (configured or not); an unknown index is reported and
    // gives null.
    static qmRenderPass* GetPass(u32 enginePass);
    static const char* GetPassName(u32 enginePass);

    // Creates the engine render targets when the render target table exists
    // and has none yet; the first call also configures the engine passes,
    // names them and adds them in drawing order, then sets up the default
    // camera.
    static void CreateDefaultPasses();
    static bool AreDefaultPassesCreated();
    // Opaque pass: clear enabled with kOpaqueClearColour again.
    static void ResetOpaqueClear();

    // Game thread, once a frame.
    static void Cull();
    static void Pack();

    // Stores object and key at the next index; at the limit the object is
    // reported and not stored (false).
    static bool AddActiveObject(qmRenderObject* object, f32 key);
    static u32 GetNumActiveObjects() { return s_numActiveRenderObjs; }
    // Empties the shared arrays (Cull does this first).
    static void ResetActiveObjects() { s_numActiveRenderObjs = 0; }
    // Where the next visible object and its key go.
    static qmRenderObject** GetActiveObjectsEnd();
    static f32* GetActiveKeysEnd();

    // The size of a render target (-1: the back buffer); 0 x 0 when there is
    // none.
    static void GetRenderTargetSize(s32 renderTargetId, u32& width, u32& height);

    // The dynamic-resolution factor ("$Graphics|Dynamic Resolution", 1.0 by
    // default; the tweak binds to GetDynamicResolutionValue). Values outside
    // (0, 1] count as 1.
    static f32& GetDynamicResolutionValue() { return s_dynamicResolution; }
    static void SetDynamicResolution(f32 value) { s_dynamicResolution = value; }
    // sx = floor(s x 1920 + 0.5) / 1920, sy = ceil(floor(s x 1920 + 0.5) x 9 / 16) / 1080.
    static void GetDynamicResolutionScales(f32& sx, f32& sy);

    // Whether the perf HUD shows wireframe (passes with the wireframe flag
    // draw in wireframe then); installed by the perf HUD.
    typedef bool (*WireframeQuery)();
    static void SetWireframeQuery(WireframeQuery query) { s_wireframeQuery = query; }
    static bool IsShowWireframe() { return s_wireframeQuery && s_wireframeQuery(); }

    // The frame's statistics for the perf HUD: "renderObjsCulled",
    // "renderObjs" and "cmdList" (fill of the game list, 0..1).
    struct Stats {
        u32 renderObjsCulled;
        u32 renderObjs;
        f32 cmdList;
    };
    static const Stats& GetStats() { return s_stats; }

private:
    static u32 s_numActiveRenderObjs;
    static qmRenderObject* s_activeRenderObjs[kMaxActiveRenderObjects];
    static f32 s_activeKeys[kMaxActiveRenderObjects];
    static f32 s_dynamicResolution;
    static WireframeQuery s_wireframeQuery;
    static Stats s_stats;
    static bool s_defaultPassesCreated;
};
