#include "sound/qmSfxManager.h"

qmSfxManager& qmSfxManager::GetInstance()
{
    static qmSfxManager s_manager;
    return s_manager;
}

void qmSfxManager::SetMasterVolume(f32 volume)
{
    // (NaN fails both comparisons and lands on 0.)
    f32 clamped = 0.0f;
    if (volume > 1.0f)
        clamped = 1.0f;
    else if (volume > 0.0f)
        clamped = volume;
    m_masterVolume.store(clamped, std::memory_order_relaxed);
}
