/*
 * Each Update advances time and then zeroes the offset, so magnitudes of 1 or less stay still.
 */
#include "render/qmShakeRandom.h"

#include <cmath>

#include "math/qmRandom.h"

void qmShakeRandom::Update(f32 frameTime)
{
    AdvanceTime(frameTime);
    m_offset.Set(0.0f, 0.0f, 0.0f);
    if (m_magnitude > 1.0f) {
        const f32 half = m_magnitude * 0.5f;
        m_offset.x = std::floor(qmRandomRange(-half, half)) * 0.1f;
        m_offset.y = std::floor(qmRandomRange(-half, half)) * 0.1f;
    }
}
