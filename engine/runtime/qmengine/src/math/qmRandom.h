// qmRandom: the per-thread pseudo-random generator (a small fast generator of
// four 32-bit words). Every thread draws from its own sequence, seeded from
// the performance counter at its first draw, without locks.
#pragma once

#include "base/qmTypes.h"
#include "math/qmVec.h"

class qmRandom {
public:
    // 0..2147483647 from the calling thread's generator.
    static s32 Next();
    // (Re)seeds the calling thread's generator from the performance counter.
    // Runs on its own before the thread's first draw.
    static void Seed();
    // Seeds the calling thread's generator as if the counter's low 32 bits
    // read counterValue (reproducible sequences for tools and checks).
    static void Seed(u32 counterValue);
};

// Next() x max / 2147483647: 0..max.
f32 qmRandomFloat(f32 max);
// min + Next() x (max - min) / 2147483647: min..max.
f32 qmRandomRange(f32 min, f32 max);

// Random unit vectors: on the unit circle of the named plane (the third
// component 0), or on the sphere (azimuth from the first draw, polar angle
// from the second; the polar angle is uniform, not the surface).
qmVec qmRandomUnitVectorXY();
qmVec qmRandomUnitVectorYZ();
qmVec qmRandomUnitVectorXZ();
qmVec qmRandomUnitVector();
void qmRandomUnitVectorXY(qmVec& out);
void qmRandomUnitVectorYZ(qmVec& out);
void qmRandomUnitVectorXZ(qmVec& out);
void qmRandomUnitVector(qmVec& out);
