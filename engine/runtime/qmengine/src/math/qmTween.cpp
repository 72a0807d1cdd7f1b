// The tween's state changes and its forty easing curves. Each curve takes
// (t, b, c, d): time, start, change and duration, in single precision.
#include "math/qmTween.h"

#include <math.h>

#include "base/qmSystem.h"
#include "math/qmMath.h"

namespace {

// One frame at 60 Hz. SetDuration uses it to turn seconds into a per-frame progress step.
constexpr f32 kFrameTime = 0.016666668f;
constexpr f32 kHalfPi = 1.5707964f;
constexpr f32 kPi = 3.1415927f;
constexpr f32 kTwoPi = 6.2831855f;
constexpr f32 kBack = 1.70158f;
constexpr f32 kBackInOut = 2.5949094f;

// Ease calls every curve with t = progress and d = m_curveDuration, which is 1 after Start or
// Restart. Each curve therefore maps 0..1 onto b..b + c.
typedef f32 (*EaseFunction)(f32 t, f32 b, f32 c, f32 d);

// The square root of a value that rounding (or a time outside 0..d) may push
// just below zero.
inline f32 SqrtClamped(f32 x)
{
    return sqrtf(qmMax(0.0f, x));
}

f32 QuadIn(f32 t, f32 b, f32 c, f32 d)
{
    const f32 p = t / d;
    // Example: t = 0.5, d = 1, b = 0 and c = 10 give 2.5.
    return c * p * p + b;
}
f32 QuadOut(f32 t, f32 b, f32 c, f32 d)
{
    const f32 p = t / d;
    return -c * p * (p - 2.0f) + b;
}
f32 QuadInOut(f32 t, f32 b, f32 c, f32 d)
{
    // q runs 0..2 over the duration. The first half rises quadratically to b + c / 2 and the
    // second mirrors it; at q = 1 both branches give b + c / 2.
    const f32 q = t / (d / 2.0f);
    if (q < 1.0f)
        return c / 2.0f * q * q + b;
    const f32 r = q - 1.0f;
    return -c / 2.0f * (r * (r - 2.0f) - 1.0f) + b;
}

f32 CubicIn(f32 t, f32 b, f32 c, f32 d)
{
    const f32 p = t / d;
    return c * p * p * p + b;
}
f32 CubicOut(f32 t, f32 b, f32 c, f32 d)
{
    // r runs -1..0, so r³ + 1 runs 0..1 and slows towards the end.
    const f32 r = t / d - 1.0f;
    return c * (r * r * r + 1.0f) + b;
}
f32 CubicInOut(f32 t, f32 b, f32 c, f32 d)
{
    const f32 q = t / (d / 2.0f);
    if (q < 1.0f)
        return c / 2.0f * q * q * q + b;
    const f32 r = q - 2.0f;
    return c / 2.0f * (r * r * r + 2.0f) + b;
}

f32 QuartIn(f32 t, f32 b, f32 c, f32 d)
{
    const f32 p = t / d;
    return c * p * p * p * p + b;
}
f32 QuartOut(f32 t, f32 b, f32 c, f32 d)
{
    const f32 r = t / d - 1.0f;
    return -c * (r * r * r * r - 1.0f) + b;
}
f32 QuartInOut(f32 t, f32 b, f32 c, f32 d)
{
    const f32 q = t / (d / 2.0f);
    if (q < 1.0f)
        return c / 2.0f * q * q * q * q + b;
    const f32 r = q - 2.0f;
    return -c / 2.0f * (r * r * r * r - 2.0f) + b;
}

f32 QuintIn(f32 t, f32 b, f32 c, f32 d)
{
    const f32 p = t / d;
    return c * p * p * p * p * p + b;
}
f32 QuintOut(f32 t, f32 b, f32 c, f32 d)
{
    const f32 r = t / d - 1.0f;
    return c * (r * r * r * r * r + 1.0f) + b;
}
f32 QuintInOut(f32 t, f32 b, f32 c, f32 d)
{
    const f32 q = t / (d / 2.0f);
    if (q < 1.0f)
        return c / 2.0f * q * q * q * q * q + b;
    const f32 r = q - 2.0f;
    return c / 2.0f * (r * r * r * r * r + 2.0f) + b;
}

f32 SineIn(f32 t, f32 b, f32 c, f32 d)
{
    // At t = d, cos(pi/2) is close to 0, so the result is close to b + c.
    return -c * cosf(t / d * kHalfPi) + c + b;
}
f32 SineOut(f32 t, f32 b, f32 c, f32 d)
{
    return c * sinf(t / d * kHalfPi) + b;
}
f32 SineInOut(f32 t, f32 b, f32 c, f32 d)
{
    return -c / 2.0f * (cosf(kPi * t / d) - 1.0f) + b;
}

f32 CircIn(f32 t, f32 b, f32 c, f32 d)
{
    const f32 p = t / d;
    return -c * (SqrtClamped(1.0f - p * p) - 1.0f) + b;
}
f32 CircOut(f32 t, f32 b, f32 c, f32 d)
{
    const f32 r = t / d - 1.0f;
    return c * SqrtClamped(1.0f - r * r) + b;
}
f32 CircInOut(f32 t, f32 b, f32 c, f32 d)
{
    const f32 q = t / (d / 2.0f);
    if (q < 1.0f)
        return -c / 2.0f * (SqrtClamped(1.0f - q * q) - 1.0f) + b;
    const f32 r = q - 2.0f;
    return c / 2.0f * (SqrtClamped(1.0f - r * r) + 1.0f) + b;
}

// The exponential curves are offset so that 2^-10 at the far end is not left
// over: In ends 0.001 c short of its end, Out and InOut meet theirs exactly.
f32 ExpoIn(f32 t, f32 b, f32 c, f32 d)
{
    if (t == 0.0f)
        return b;
    return c * powf(2.0f, 10.0f * (t / d - 1.0f)) + b - c * 0.001f;
}
f32 ExpoOut(f32 t, f32 b, f32 c, f32 d)
{
    if (t == d)
        return b + c;
    return c * 1.001f * (-powf(2.0f, -10.0f * t / d) + 1.0f) + b;
}
f32 ExpoInOut(f32 t, f32 b, f32 c, f32 d)
{
    if (t == 0.0f)
        return b;
    if (t == d)
        return b + c;
    const f32 q = t / (d / 2.0f);
    if (q < 1.0f)
        return c / 2.0f * powf(2.0f, 10.0f * (q - 1.0f)) + b - c * 0.0005f;
    return c / 2.0f * 1.0005f * (-powf(2.0f, -10.0f * (q - 1.0f)) + 2.0f) + b;
}

// Amplitude c, so the phase is a quarter of the period.
f32 ElasticIn(f32 t, f32 b, f32 c, f32 d)
{
    if (t == 0.0f)
        return b;
    const f32 p = t / d;
    if (p == 1.0f)
        return b + c;
    // The period is 0.3 d. Near p = 0 the factor 2^(10 r) is about 2^-10, so the oscillation
    // starts tiny and grows.
    const f32 period = d * 0.3f;
    const f32 s = period / 4.0f;
    const f32 r = p - 1.0f;
    return -(c * powf(2.0f, 10.0f * r) * sinf((r * d - s) * kTwoPi / period)) + b;
}
f32 ElasticOut(f32 t, f32 b, f32 c, f32 d)
{
    if (t == 0.0f)
        return b;
    const f32 p = t / d;
    if (p == 1.0f)
        return b + c;
    const f32 period = d * 0.3f;
    const f32 s = period / 4.0f;
    return c * powf(2.0f, -10.0f * p) * sinf((p * d - s) * kTwoPi / period) + c + b;
}
f32 ElasticInOut(f32 t, f32 b, f32 c, f32 d)
{
    if (t == 0.0f)
        return b;
    const f32 q = t / (d / 2.0f);
    if (q == 2.0f)
        return b + c;
    // The in-out period is 1.5 times longer, and each half carries half the amplitude.
    const f32 period = d * (0.3f * 1.5f);
    const f32 s = period / 4.0f;
    const f32 r = q - 1.0f;
    if (q < 1.0f)
        return -0.5f * (c * powf(2.0f, 10.0f * r) * sinf((r * d - s) * kTwoPi / period)) + b;
    return c * powf(2.0f, -10.0f * r) * sinf((r * d - s) * kTwoPi / period) * 0.5f + c + b;
}

f32 BackIn(f32 t, f32 b, f32 c, f32 d)
{
    const f32 p = t / d;
    // (kBack + 1) p - kBack is negative while p is below about 0.63, so the value first moves away
    // from b before rising to b + c.
    return c * p * p * ((kBack + 1.0f) * p - kBack) + b;
}
f32 BackOut(f32 t, f32 b, f32 c, f32 d)
{
    const f32 r = t / d - 1.0f;
    return c * (r * r * ((kBack + 1.0f) * r + kBack) + 1.0f) + b;
}
f32 BackInOut(f32 t, f32 b, f32 c, f32 d)
{
    const f32 q = t / (d / 2.0f);
    if (q < 1.0f)
        return c / 2.0f * (q * q * ((kBackInOut + 1.0f) * q - kBackInOut)) + b;
    const f32 r = q - 2.0f;
    return c / 2.0f * (r * r * ((kBackInOut + 1.0f) * r + kBackInOut) + 2.0f) + b;
}

f32 BounceOut(f32 t, f32 b, f32 c, f32 d)
{
    const f32 p = t / d;
    // Four parabolas of curvature 7.5625. The first rises from 0 to 1 at p = 0.3636, and each
    // later bounce peaks lower. At p = 1 the last piece gives 7.5625 x 0.04545² + 0.984375 = 1, so
    // the curve ends at b + c.
    if (p < 0.36363636f)
        return c * (7.5625f * p * p) + b;
    if (p < 0.72727275f) {
        const f32 r = p - 0.54545456f;
        return c * (7.5625f * r * r + 0.75f) + b;
    }
    if (p < 0.90909094f) {
        const f32 r = p - 0.8181818f;
        return c * (7.5625f * r * r + 0.9375f) + b;
    }
    const f32 r = p - 0.95454544f;
    return c * (7.5625f * r * r + 0.984375f) + b;
}
f32 BounceIn(f32 t, f32 b, f32 c, f32 d)
{
    // Runs BounceOut backwards in time and flips it, so the curve starts at b and ends at b + c.
    return c - BounceOut(d - t, 0.0f, c, d) + b;
}
f32 BounceInOut(f32 t, f32 b, f32 c, f32 d)
{
    // Each half plays its curve at double speed with half the change, and the second half starts
    // from b + c / 2.
    if (t < d / 2.0f)
        return BounceIn(t * 2.0f, 0.0f, c, d) * 0.5f + b;
    return BounceOut(t * 2.0f - d, 0.0f, c, d) * 0.5f + c * 0.5f + b;
}

// The In, Out and InOut forms of each family, in ease-type order; the OutIn
// form is built from Out and In.
struct EaseFamily {
    EaseFunction in;
    EaseFunction out;
    EaseFunction inOut;
};

// Ease indexes this table with ease type / 4, so the rows must follow the ease type order.
const EaseFamily kFamilies[] = {
    {QuadIn, QuadOut, QuadInOut},          {CubicIn, CubicOut, CubicInOut},
    {QuartIn, QuartOut, QuartInOut},       {QuintIn, QuintOut, QuintInOut},
    {SineIn, SineOut, SineInOut},          {CircIn, CircOut, CircInOut},
    {ExpoIn, ExpoOut, ExpoInOut},          {ElasticIn, ElasticOut, ElasticInOut},
    {BackIn, BackOut, BackInOut},          {BounceIn, BounceOut, BounceInOut},
};

// Out over the first half and In over the second, each with half the change.
f32 OutIn(const EaseFamily& family, f32 t, f32 b, f32 c, f32 d)
{
    // Example: with c = 10 and d = 1, t = 0.25 evaluates Out at 0.5 towards b + 5. From t = 0.5,
    // In runs from b + 5 to b + 10.
    if (t < d / 2.0f)
        return family.out(t * 2.0f, b, c / 2.0f, d);
    return family.in(t * 2.0f - d, b + c / 2.0f, c / 2.0f, d);
}

}  // namespace

// Progress 1 makes a new tween count as finished until SetRange, Start or Restart. The default
// range 0..1 lets m_value serve directly as a blend weight.
qmTween::qmTween()
    : m_easeType(Type_None),
      m_value(0.0f),
      m_previousValue(0.0f),
      m_progress(1.0f),
      m_start(0.0f),
      m_change(1.0f),
      m_curveDuration(1.0f),
      m_step(0.0f),
      m_duration(1.0f)
{
}

void qmTween::SetRange(f32 start, f32 end)
{
    // Progress returns to 0, but the ease type and the step are kept.
    m_change = end - start;
    m_start = start;
    m_value = start;
    m_previousValue = start;
    m_progress = 0.0f;
}

void qmTween::SetDuration(f32 seconds)
{
    // Example: 2 seconds gives a step of 1/120, so 120 frames of Advance reach the end.
    m_step = (1.0f / seconds) * kFrameTime;
    m_duration = seconds;
}

void qmTween::Start(s32 easeType, f32 seconds)
{
    m_progress = 0.0f;
    m_easeType = easeType;
    m_value = m_start;
    m_previousValue = m_start;
    // The curves run over a duration of 1 because their time argument is progress, not seconds.
    m_curveDuration = 1.0f;
    SetDuration(seconds);
}

void qmTween::Restart()
{
    m_progress = 0.0f;
    m_value = m_start;
    m_previousValue = m_start;
    m_curveDuration = 1.0f;
}

void qmTween::Advance(f32 step)
{
    // Progress is capped at 1, so the last step lands exactly on 1, which Update and UpdateVector3
    // test with ==.
    m_progress = qmMin(m_progress + step, 1.0f);
    m_previousValue = m_value;
    m_value = Ease(m_progress);
}

void qmTween::Update(f32 elapsedSeconds)
{
    // m_step is overwritten even after the tween has finished. Elapsed 0.5 s on a 2 s tween gives
    // 0.25, so it ends after four calls.
    m_step = elapsedSeconds / m_duration;
    if (m_progress == 1.0f)
        return;
    Advance(m_step);
}

bool qmTween::UpdateVector3(qmVec& out, const qmVec& a, const qmVec& b, f32 elapsedSeconds)
{
    // A negative elapsed time falls back to the stored m_step: the per-frame step from
    // SetDuration, or the one from the last Update.
    if (elapsedSeconds >= 0.0f)
        Update(elapsedSeconds);
    else if (m_progress != 1.0f)
        Advance(m_step);

    // At the end the result is b itself rather than a blend, and true marks the tween finished.
    if (m_progress == 1.0f) {
        out = b;
        return true;
    }
    // m_value is used directly as the blend weight, so it expects a range such as the default
    // 0..1. With m_value 0.25, out lies a quarter of the way from a to b.
    out = a + (b - a) * m_value;
    return false;
}

f32 qmTween::Ease(f32 t) const
{
    const f32 b = m_start;
    const f32 c = m_change;
    const f32 d = m_curveDuration;
    // Types outside the eased range use a straight line.
    if (m_easeType < Type_Quad_In || m_easeType >= Type_None)
        return c * t / d + b;

    // Example: type 5 picks kFamilies[1] and case 1, the Cubic Out curve.
    const EaseFamily& family = kFamilies[m_easeType / 4];
    switch (m_easeType % 4) {
        case 0:
            return family.in(t, b, c, d);
        case 1:
            return family.out(t, b, c, d);
        case 2:
            return family.inOut(t, b, c, d);
        default:
            return OutIn(family, t, b, c, d);
    }
}

f32 qmTween::ProgressForValue(f32 target, f32 timeStep) const
{
    const f32 increment = timeStep / m_duration;
    // The negated test also rejects a NaN step.
    if (!(increment > 0.0f)) {
        qmSystem::DebugPrint("qmTween::ProgressForValue(ERROR) The time step %f does not advance a tween of %f s.\n",
                             static_cast<f64>(timeStep), static_cast<f64>(m_duration));
        return 0.0f;
    }

    // A copy walks the curve from the start, so this tween's own state is not changed.
    qmTween walker(*this);
    walker.Restart();
    // Example: a linear tween from 0 to 10 over 1 s with timeStep 0.25. The step 0..2.5 misses
    // target 3, and the step 2.5..5 brackets it, giving 0.25 + 0.25 x 0.5 / 2.5 = 0.3.
    while (walker.m_progress < 1.0f) {
        const f32 beforeProgress = walker.m_progress;
        const f32 beforeValue = walker.m_value;
        walker.Advance(increment);
        // A step too small to move the progress any further ends the search.
        if (!(walker.m_progress > beforeProgress))
            break;
        const f32 afterProgress = walker.m_progress;
        const f32 afterValue = walker.m_value;

        const bool bracketed = (beforeValue <= target && target <= afterValue) || (afterValue <= target && target <= beforeValue);
        if (!bracketed)
            continue;
        // A flat step that holds the target returns its starting progress, which avoids a division
        // by zero.
        if (afterValue == beforeValue)
            return beforeProgress;
        // Interpolate from the end with the lower value.
        if (beforeValue < afterValue)
            return beforeProgress + (afterProgress - beforeProgress) * (target - beforeValue) / (afterValue - beforeValue);
        return afterProgress + (beforeProgress - afterProgress) * (target - afterValue) / (beforeValue - afterValue);
    }
    // A target the curve never reaches also gives 0.
    return 0.0f;
}

void qmTween::SetValue(f32 target, f32 timeStep, bool snap)
{
    // Only the progress moves. Without snap, m_value keeps its old value until the next Advance
    // recomputes it.
    m_progress = ProgressForValue(target, timeStep);
    if (snap) {
        m_value = target;
        m_previousValue = target;
    }
}
