/*
 * Shared shake timing: the constructors and Start store magnitude and duration, with a negative
 * duration meaning endless; AdvanceTime counts only timed shakes down, and the time may go below
 * zero.
 */
#include "render/qmShake.h"

qmShake::qmShake() : m_endless(false), m_magnitude(1.0f), m_remainingTime(1.0f), m_node(this) {}

qmShake::qmShake(f32 magnitude, f32 duration)
    : m_endless(duration < 0.0f), m_magnitude(magnitude), m_remainingTime(duration), m_node(this)
{
}

qmShake::~qmShake() {}

void qmShake::Start(f32 magnitude, f32 duration)
{
    m_magnitude = magnitude;
    m_remainingTime = duration;
    m_endless = duration < 0.0f;
}

void qmShake::AdvanceTime(f32 frameTime)
{
    if (!m_endless) {
        m_remainingTime = m_remainingTime - frameTime;
    }
}
