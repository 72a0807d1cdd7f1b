/*
 * The phase is drawn once per shake; Update advances time before reading the remaining time.
 */
#include "render/qmShakeWave.h"

#include <cmath>

#include "math/qmRandom.h"

qmShakeWave::qmShakeWave(f32 frequencyX, f32 frequencyY, f32 frequencyZ, f32 rate)
    : m_frequencyX(frequencyX), m_frequencyY(frequencyY), m_frequencyZ(frequencyZ), m_phase(qmRandomFloat(30.0f)),
      m_rate(rate)
{
}

void qmShakeWave::Update(f32 frameTime)
{
    AdvanceTime(frameTime);
    // An endless shake's remaining time never changes, so p and the offset stay fixed.
    const f32 p = m_rate * m_remainingTime + m_phase;
    const f32 k = m_magnitude * 0.1f;
    m_offset.Set(k * std::cos(m_frequencyX * p), k * std::sin(m_frequencyY * p), k * std::cos(m_frequencyZ * p));
}
