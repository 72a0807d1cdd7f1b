// qmTween: animates one float from a start value to an end value over a
// duration, along one of forty easing curves (ten families, each as In, Out,
// InOut and OutIn) or a straight line. A small value type embedded in the
// objects that use it; it keeps its own progress 0..1 and is advanced either
// by a time step or by the per-frame step.
//
// The curves are the Penner easing equations in single precision; t runs
// over the curve duration (always 1 once started), so the progress is the
// curve's time. Two curves stop short of the end value: Type_Expo_In ends at
// start + 0.999 change and Type_Expo_OutIn at start + 0.9995 change.
#pragma once

#include "base/qmTypes.h"
#include "math/qmVec.h"

class qmTween {
public:
    // The curve numbers; scripts see them under the same names. Any value
    // outside 0..39, Type_None among them, is the straight line.
    enum Type {
        Type_Quad_In = 0,
        Type_Quad_Out,
        Type_Quad_InOut,
        Type_Quad_OutIn,
        Type_Cubic_In,
        Type_Cubic_Out,
        Type_Cubic_InOut,
        Type_Cubic_OutIn,
        Type_Quart_In,
        Type_Quart_Out,
        Type_Quart_InOut,
        Type_Quart_OutIn,
        Type_Quint_In,
        Type_Quint_Out,
        Type_Quint_InOut,
        Type_Quint_OutIn,
        Type_Sine_In,
        Type_Sine_Out,
        Type_Sine_InOut,
        Type_Sine_OutIn,
        Type_Circ_In,
        Type_Circ_Out,
        Type_Circ_InOut,
        Type_Circ_OutIn,
        Type_Expo_In,
        Type_Expo_Out,
        Type_Expo_InOut,
        Type_Expo_OutIn,
        Type_Elastic_In,
        Type_Elastic_Out,
        Type_Elastic_InOut,
        Type_Elastic_OutIn,
        Type_Back_In,
        Type_Back_Out,
        Type_Back_InOut,
        Type_Back_OutIn,
        Type_Bounce_In,
        Type_Bounce_Out,
        Type_Bounce_InOut,
        Type_Bounce_OutIn,
        Type_None,
    };

    // The straight line from 0 to 1 over one second, already finished.
    qmTween();

    // change = end - start; value and previous value = start; progress 0.
    void SetRange(f32 start, f32 end);
    // The per-frame step becomes one 60th of a second over the duration.
    void SetDuration(f32 seconds);
    // Progress 0 along the given curve over the given time, from the start.
    void Start(s32 easeType, f32 seconds);
    // Progress 0 and the value back at the start, keeping curve and duration.
    void Restart();
    // Advances by elapsed seconds (the step becomes elapsed / duration);
    // nothing moves once the progress is 1.
    void Update(f32 elapsedSeconds);
    // Blends out = a + value x (b - a) per component, or out = b once finished
    // (the result is then true). Elapsed >= 0 is an Update; a negative
    // elapsed time advances by the stored per-frame step instead.
    bool UpdateVector3(qmVec& out, const qmVec& a, const qmVec& b, f32 elapsedSeconds);

    bool IsFinished() const { return m_progress == 1.0f; }

    // The curve of the ease type at time t (over the curve duration).
    f32 Ease(f32 t) const;

    // The progress at which the curve passes the target value, found by
    // stepping a restarted copy by timeStep seconds at a time and
    // interpolating linearly inside the first step whose two values bracket
    // the target. 0 when no step brackets it (a value outside the curve's
    // range) or when timeStep does not advance the progress.
    f32 ProgressForValue(f32 target, f32 timeStep) const;
    // Moves the progress to ProgressForValue(target, timeStep); with snap the
    // value and previous value become the target as well.
    void SetValue(f32 target, f32 timeStep, bool snap);

    s32 GetEaseType() const { return m_easeType; }
    f32 GetValue() const { return m_value; }
    f32 GetPreviousValue() const { return m_previousValue; }
    f32 GetProgress() const { return m_progress; }
    void SetProgress(f32 progress) { m_progress = progress; }
    f32 GetStart() const { return m_start; }
    f32 GetChange() const { return m_change; }
    f32 GetStep() const { return m_step; }
    f32 GetDuration() const { return m_duration; }

private:
    void Advance(f32 step);

    s32 m_easeType;
    f32 m_value;
    f32 m_previousValue;
    f32 m_progress;
    f32 m_start;
    f32 m_change;
    f32 m_curveDuration;
    f32 m_step;
    f32 m_duration;
};
