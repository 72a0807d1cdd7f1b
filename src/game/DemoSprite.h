// DemoSprite: the demo level's 2D-animated character, a little brass robot
// ("groovedemo:brassbot.anb") that stands on the ground in front of the
// crates, near the middle of the demo camera's view, and plays its
// sequences "idle", "wave" and "walk" in turn, a few seconds each, facing
// the way the camera pans.
//
// The world makes it once the level's packages are loaded and updates it
// every frame with the camera's position. A missing or damaged file is
// reported once and nothing is shown.
#pragma once

#include "base/qmTypes.h"
#include "math/qmVec.h"
#include "render/qmAnimInstance.h"

class DemoSprite {
public:
    static constexpr const char* kFileName = "groovedemo:brassbot.anb";
    static constexpr f32 kSequenceSeconds = 3.0f;
    static constexpr u32 kSequenceCount = 3;
    // The sequences in the order they play.
    static const char* GetSequenceName(u32 index);

    DemoSprite();
    ~DemoSprite() = default;
    DemoSprite(const DemoSprite&) = delete;
    DemoSprite& operator=(const DemoSprite&) = delete;

    void Update(f32 seconds, const qmVec& cameraPosition);

    bool IsShown() const { return m_shown; }
    const qmAnimInstance& GetInstance() const { return m_instance; }
    // The index of the sequence playing now.
    u32 GetSequenceIndex() const { return m_sequenceIndex; }

private:
    void Play(u32 index);

    qmAnimInstance m_instance;
    f32 m_clock;
    u32 m_sequenceIndex;
    f32 m_lastCameraX;
    bool m_hasLastCamera;
    bool m_shown;
};
