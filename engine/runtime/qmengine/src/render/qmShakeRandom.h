// qmShakeRandom: a shake that jumps to a new random x/y offset every update,
// in steps of 0.1 units; magnitudes of 1 or less do not move.
#pragma once

#include "render/qmShake.h"

class qmShakeRandom : public qmShake {
public:
    qmShakeRandom() {}
    qmShakeRandom(f32 magnitude, f32 duration) : qmShake(magnitude, duration) {}

    // Offset = (floor(r1) x 0.1, floor(r2) x 0.1, 0) with r1 and r2 drawn
    // from -m/2..m/2 when the magnitude m exceeds 1, else (0, 0, 0).
    void Update(f32 frameTime) override;
};
