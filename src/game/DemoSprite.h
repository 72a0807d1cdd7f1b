// DemoSprite: the demo level's 2D-animated character, a little brass robot
// ("groovedemo:brassbot.anb") that stands on the ground in front of the
// crates, near the middle of the demo camera's view, and plays its
// sequences "idle", "wave" and "walk" in turn, a few seconds each, facing
// the way the camera pans. A soft contact shadow (qmShadowComponent, a
// radial gradient texture of its own) lies on the ground under it, found by
// downward rays in the world's physics scene.
//
// The world makes it once the level's packages are loaded and updates it
// every frame with the camera's position. A missing or damaged file is
// reported once and nothing is shown.
#pragma once

#include "base/qmTypes.h"
#include "math/qmVec.h"
#include "framework/qmShadowComponent.h"
#include "render/qmAnimInstance.h"

class qmSceneQuery;
class qmTexture;

class DemoSprite {
public:
    static constexpr const char* kFileName = "groovedemo:brassbot.anb";
    static constexpr f32 kSequenceSeconds = 3.0f;
    static constexpr u32 kSequenceCount = 3;
    // The sequences in the order they play.
    static const char* GetSequenceName(u32 index);

    static constexpr u32 kShadowTextureSize = 32;

    // sceneQuery: the scene the shadow's rays run in (null: no shadow).
    explicit DemoSprite(qmSceneQuery* sceneQuery = nullptr);
    ~DemoSprite();
    DemoSprite(const DemoSprite&) = delete;
    DemoSprite& operator=(const DemoSprite&) = delete;

    void Update(f32 seconds, const qmVec& cameraPosition);

    bool IsShown() const { return m_shown; }
    const qmAnimInstance& GetInstance() const { return m_instance; }
    // The index of the sequence playing now.
    u32 GetSequenceIndex() const { return m_sequenceIndex; }
    bool HasShadow() const { return m_hasShadow; }
    const qmShadowComponent& GetShadow() const { return m_shadow; }
    // The gradient: black, its alpha falling from the centre to 0 at the
    // edge of the inscribed circle (BGRA bytes, row by row).
    static void MakeShadowPixels(u8* out, u32 size);

private:
    void Play(u32 index);
    void InitShadow(qmSceneQuery* sceneQuery);

    qmAnimInstance m_instance;
    f32 m_clock;
    u32 m_sequenceIndex;
    f32 m_lastCameraX;
    bool m_hasLastCamera;
    bool m_shown;
    qmShadowComponent m_shadow;
    qmTexture* m_shadowTexture;
    bool m_hasShadow;
};
