/*
 * Implements qmRandom as one four-word generator state per thread, seeded lazily. Next seeds the
 * calling thread's state on its first use, then steps it and drops the lowest bit. The float and
 * vector helpers are all built on Next and scale its 0..2147483647 range by division.
 */
#include "math/qmRandom.h"

#include <math.h>

#include "win32/Time.h"

namespace {

struct qmRandomState {
    u32 a, b, c, d;
    u32 initialised;
};

// thread_local gives each thread its own state with no locking. An initialised value of 0 marks a
// state that has not been seeded.
thread_local qmRandomState t_random = {0, 0, 0, 0, 0};

inline u32 Rotl(u32 x, int k)
{
    // k is 27 or 17 at its call sites, so neither shift reaches 32.
    return (x << k) | (x >> (32 - k));
}

inline u32 Step(qmRandomState& s)
{
    const u32 e = s.a - Rotl(s.b, 27);
    s.a = s.b ^ Rotl(s.c, 17);
    s.b = s.c + s.d;
    s.c = s.d + e;
    s.d = e + s.a;
    return s.d;
}

}  // namespace

s32 qmRandom::Next()
{
    qmRandomState& s = t_random;
    if (s.initialised == 0)
        Seed();
    // Shifting right by one keeps the s32 result at 0..2147483647.
    return static_cast<s32>(Step(s) >> 1);
}

void qmRandom::Seed()
{
    LARGE_INTEGER counter;
    counter.QuadPart = 0;
    QueryPerformanceCounter(&counter);
    // Only the low 32 bits of the counter are kept.
    Seed(static_cast<u32>(counter.QuadPart));
}

void qmRandom::Seed(u32 counterValue)
{
    qmRandomState& s = t_random;
    // Marked first, so an explicit seed is never replaced by the automatic one.
    s.initialised = 1;
    // The scaled seed fills b, c and d, and a gets a fixed constant. Twenty discarded steps mix
    // them before the first draw.
    const u32 seed = counterValue * 1000003u;
    s.a = 0xf1ea5eedu;
    s.b = s.c = s.d = seed;
    for (int i = 0; i < 20; ++i)
        Step(s);
}

f32 qmRandomFloat(f32 max)
{
    // Example: Next() = 1073741823 with max 10 gives about 5.
    return static_cast<f32>(qmRandom::Next()) * max / 2147483647.0f;
}

f32 qmRandomRange(f32 min, f32 max)
{
    return min + static_cast<f32>(qmRandom::Next()) * (max - min) / 2147483647.0f;
}

namespace {

// A draw as a fraction 0..1.
f32 UnitDraw()
{
    // The draw is converted to double, which holds every s32 exactly, before dividing.
    return static_cast<f32>(static_cast<f64>(qmRandom::Next()) / 2147483647.0);
}

f32 DrawAngle()
{
    return UnitDraw() * 6.2831855f;
}

}  // namespace

qmVec qmRandomUnitVectorXY()
{
    const f32 angle = DrawAngle();
    return qmVec(cosf(angle), sinf(angle), 0.0f);
}

qmVec qmRandomUnitVectorYZ()
{
    const f32 angle = DrawAngle();
    return qmVec(0.0f, cosf(angle), sinf(angle));
}

qmVec qmRandomUnitVectorXZ()
{
    const f32 angle = DrawAngle();
    return qmVec(cosf(angle), 0.0f, sinf(angle));
}

qmVec qmRandomUnitVector()
{
    const f32 phi = UnitDraw() * 6.2831855f;
    // theta spans 0..pi and sinTheta scales the xy circle, so theta = 0 gives (0, 0, 1).
    const f32 theta = UnitDraw() * 3.1415927f;
    const f32 sinTheta = sinf(theta);
    return qmVec(cosf(phi) * sinTheta, sinf(phi) * sinTheta, cosf(theta));
}

void qmRandomUnitVectorXY(qmVec& out)
{
    out = qmRandomUnitVectorXY();
}

void qmRandomUnitVectorYZ(qmVec& out)
{
    out = qmRandomUnitVectorYZ();
}

void qmRandomUnitVectorXZ(qmVec& out)
{
    out = qmRandomUnitVectorXZ();
}

void qmRandomUnitVector(qmVec& out)
{
    out = qmRandomUnitVector();
}
