// qmSfxManager: the sound manager, one object made on first use. It keeps the
// master volume (a float in [0, 1], 1 at start); values outside the range are
// clamped, and a value that is not a number sets 0.
#pragma once

#include <atomic>

#include "base/qmTypes.h"

class qmSfxManager {
public:
    static constexpr f32 kDefaultMasterVolume = 1.0f;

    static qmSfxManager& GetInstance();

    void SetMasterVolume(f32 volume);
    f32 GetMasterVolume() const { return m_masterVolume.load(std::memory_order_relaxed); }

private:
    qmSfxManager() = default;

    // Written by the game thread; the mixer may read it from its own thread.
    std::atomic<f32> m_masterVolume{kDefaultMasterVolume};
};
