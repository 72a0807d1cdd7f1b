// qmShakeWave: a smooth shake following cosine/sine waves of the remaining
// time, with a random phase so that simultaneous shakes differ.
#pragma once

#include "render/qmShake.h"

class qmShakeWave : public qmShake {
public:
    // Frequencies per axis and the rate at which the remaining time drives
    // the waves; the phase is drawn here from 0..30.
    qmShakeWave(f32 frequencyX, f32 frequencyY, f32 frequencyZ, f32 rate);

    // With p = rate x remaining time + phase and k = magnitude x 0.1:
    // offset = (k cos(fx p), k sin(fy p), k cos(fz p)).
    void Update(f32 frameTime) override;

    f32 GetPhase() const { return m_phase; }

private:
    f32 m_frequencyX;
    f32 m_frequencyY;
    f32 m_frequencyZ;
    f32 m_phase;
    f32 m_rate;
};
