/*
 * Moves an owner entity along a spline through a state machine of Forward, Back, Waiting and
 * Stopped states, where the previous state is also kept. Enter sets a state together with the time
 * that overshot the last phase. Evaluate adds that carried time to the time spent in the state,
 * turns it into an eased share of the move and asks PointAt for the spline point or the change
 * from the last point. When a move or wait runs out, Evaluate or ApplyEndRule picks the next
 * state. Init must give a spline first, otherwise Update reports zero movement.
 */
#include "framework/frPathFollower.h"

#include <cmath>

#include "base/qmAssert.h"
#include "framework/qmEntity.h"
#include "framework/qmSpline.h"

namespace {

const f32 kPathHalfPi = 1.5707963f;
// Loop ends closer than this continue without placing the owner.
const f32 kLoopJoinDistance = 1.0f;

}  // namespace

frPathFollower::frPathFollower(qmEntity* owner)
    : qmComponent(owner),
      m_displacement(0),
      m_spline(nullptr),
      m_forwardTime(0.0f),
      m_backTime(0.0f),
      m_pauseTime(0.0f),
      m_easeTime(0.0f),
      m_endRule(kPathEnd_Invalid),
      m_paused(0),
      m_lastParameter(0.0f),
      m_carriedTime(0.0f),
      m_owner(owner),
      m_deltaFlag(0)
{
    Enter(kState_Stopped, -1, 0.0f);
}

// a and b are the shares of the move's time at which easing in ends and easing out starts. u
// scales the curve so it runs from 0 to 1 and the sine pieces meet the straight middle at the same
// slope. Example with d=4 and E=1: a=0.25, b=0.75, u≈1.285. Then p=0 gives 0, p=0.25 gives ≈0.194,
// p=0.5 gives 0.5 and p=1 gives 1.
f32 frPathFollower::Ease(f32 p, f32 d, f32 E)
{
    if (E <= 0.0f || d <= 0.0f)
        return p;
    const f32 a = E / d;
    const f32 b = (d - E) / d;
    const f32 u = (b - a) * (kPathHalfPi - 1.0f) + 1.0f;
    if (p <= a)
        return a / u + std::sin((p - a) * kPathHalfPi / a) * a / u;
    if (p < b)
        return (p - a) * kPathHalfPi / u + a / u;
    return std::sin((p - b) * kPathHalfPi / (1.0f - b)) * (1.0f - b) / u + (b - 1.0f) / u + 1.0f;
}

void frPathFollower::Enter(s32 state, s32 previous, f32 carried)
{
    // Two applied requests leave exactly that previous state behind.
    m_stateLogic.SetNextState(previous, true);
    m_stateLogic.ApplyNextState();
    m_stateLogic.SetNextState(state, true);
    m_stateLogic.ApplyNextState();
    // Evaluate adds this overshoot from the previous phase to the state's own time.
    m_carriedTime = carried;
}

void frPathFollower::Init(const frPathData& data)
{
    QM_ASSERT_TEXT(data.spline != nullptr, "pathData.spline != NULL",
                   "Object: %s has no spline\nfrPathFollower::Init No Spline Given!", m_owner ? m_owner->GetName() : "");
    if (!data.spline)
        return;
    // The two pauses come out of the cycle. Example: total 10 and pause 1 leave 8 seconds of
    // moving. For a reverse path with a back share of 0.25, that is 2 seconds back and 6 forward.
    // Other end rules give forward and back the full 8 seconds each.
    const f32 moving = data.totalTime - 2.0f * data.pauseTime;
    f32 forward = moving;
    f32 back = moving;
    if (data.endRule == kPathEnd_Reverse) {
        QM_ASSERT_TEXT(data.backTimePercent > 0.0f && data.backTimePercent < 1.0f,
                       "pathData.backTimePercent > 0.0f && pathData.backTimePercent < 1.0f", "%s",
                       "frPathFollower::Init Invalid Reverse Percent!");
        if (!(data.backTimePercent > 0.0f && data.backTimePercent < 1.0f))
            return;
        back = data.backTimePercent * moving;
        forward = (1.0f - data.backTimePercent) * moving;
    }
    m_spline = data.spline;
    m_pauseTime = data.pauseTime;
    m_easeTime = data.easeTime;
    m_endRule = data.endRule;
    m_deltaFlag = data.deltaFlag;
    m_forwardTime = forward;
    m_backTime = back;

    const f32 P = m_pauseTime;
    const f32 F = m_forwardTime;
    const f32 B = m_backTime;
    // e is the number of seconds into the cycle. Example: total 10 and startPercent 1.3 give
    // fmod(13, 10) = 3. A start point then adds the forward time up to the nearest spline point,
    // plus the first pause.
    f32 e = data.totalTime > 0.0f ? std::fmod(data.totalTime * data.startPercent, data.totalTime) : 0.0f;
    if (data.startPoint != qmVec())
        e += F * m_spline->GetPercentNearest(data.startPoint) + P;

    // The cycle is laid out as a wait in [0,P], forward in [P,P+F], a wait in [P+F,F+2P] and back
    // after that. Example with P=1, F=6, B=2: e=3 is forward with 2 seconds carried, e=7.5 is the
    // wait after forward with 0.5 carried, and e=9 is back with 1 carried. Anything outside the
    // cycle starts forward from zero.
    if (P > 0.0f && e >= 0.0f && e <= P)
        Enter(kState_Waiting, -1, e);
    else if (P > 0.0f && e >= P + F && e <= F + 2.0f * P)
        Enter(kState_Waiting, kState_Forward, e - (P + F));
    else if (e >= P && e <= P + F)
        Enter(kState_Forward, P > 0.0f ? kState_Waiting : -1, e - P);
    else if (e >= F + 2.0f * P && e <= F + 2.0f * P + B)
        Enter(kState_Back, P > 0.0f ? kState_Waiting : kState_Forward, e - (F + 2.0f * P));
    else
        Enter(kState_Forward, -1, 0.0f);

    // The absolute point places the owner. Storing it as the last position makes the first
    // relative step start from here.
    const qmVec start = Evaluate(0.0f, false);
    if (m_owner)
        m_owner->SetPosition(start);
    m_lastPosition = start;
    m_lastVelocity = qmVec();
}

void frPathFollower::Update(f32 seconds)
{
    if (m_paused)
        return;
    m_stateLogic.Update(seconds);
    const qmVec velocity = Evaluate(seconds, true);
    if (m_owner) {
        // Only an owner without a main component that has displacement set gets the velocity
        // scaled by the frame time. Every other owner is handed the value as it is.
        if (!m_owner->GetMainComponent() && m_displacement)
            m_owner->Translate(velocity * seconds);
        else
            m_owner->Translate(velocity);
    }
    m_lastVelocity = velocity;
}

void frPathFollower::ApplyEndRule(f32 carried)
{
    const s32 state = m_stateLogic.GetState();
    const s32 previous = m_stateLogic.GetPreviousState();
    switch (m_endRule) {
    case kPathEnd_Stop:
        // Stop moves forward only from the wait at the start or the wait after going back. Any
        // other end stops the follower, so a stop path makes one forward move.
        if (state == kState_Waiting && (previous == kState_Back || previous == -1))
            Enter(kState_Forward, state, carried);
        else
            Enter(kState_Stopped, state, carried);
        return;
    case kPathEnd_Loop: {
        Enter(kState_Forward, state, carried);
        qmVec first, last;
        m_spline->GetPointAtPercent(first, 0.0f);
        m_spline->GetPointAtPercent(last, 1.0f);
        // Ends that are far apart snap the owner back to the start. Resetting the last position
        // and velocity there makes the next relative change count from the start rather than from
        // the far end.
        if (first != last && (last - first).Length() > kLoopJoinDistance) {
            if (m_owner)
                m_owner->SetPosition(first);
            m_lastPosition = first;
            m_lastVelocity = qmVec();
        }
        return;
    }
    case kPathEnd_Reverse:
        // Reverse goes back after the forward move or the wait that follows it, and forward after
        // anything else.
        if (state == kState_Forward || (state == kState_Waiting && previous == kState_Forward))
            Enter(kState_Back, state, carried);
        else
            Enter(kState_Forward, state, carried);
        return;
    // Any other end rule stops the follower.
    default:
        Enter(kState_Stopped, state, carried);
        return;
    }
}

qmVec frPathFollower::PointAt(f32 parameter, f32 seconds, bool relative)
{
    m_lastParameter = parameter;
    qmVec point;
    m_spline->GetPointAtPercent(point, parameter);
    if (!relative)
        return point;
    // The change replaces the last position, so each call reports the movement since the previous
    // reported point. Example without the delta flag: a move of 0.5 over 0.25 seconds gives a
    // velocity of 2.
    qmVec change = point - m_lastPosition;
    if (!m_deltaFlag) {
        // No time passed: no velocity, and the owner stays where it was.
        if (seconds <= 0.0f)
            return qmVec();
        change = change / seconds;
    }
    m_lastPosition = point;
    return change;
}

qmVec frPathFollower::Evaluate(f32 seconds, bool relative)
{
    s32 state = m_stateLogic.GetState();
    f32 c = m_stateLogic.GetTimeInState() + m_carriedTime;

    if (m_spline && (state == kState_Forward || state == kState_Back)) {
        f32 d = state == kState_Forward ? m_forwardTime : m_backTime;
        // The move is over. Its overshoot c-d is carried into the wait, or into whatever the end
        // rule chooses when there is no pause. Example: F=6 and c=6.2 enter Waiting with 0.2
        // carried.
        if (c >= d) {
            const f32 endParameter = state == kState_Forward ? 1.0f : 0.0f;
            if (m_pauseTime > 0.0f)
                Enter(kState_Waiting, state, c - d);
            else
                ApplyEndRule(c - d);
            // If the move ended in a wait or a stop, this frame reports the end point just
            // reached. If a new move started, its time is only the carried overshoot.
            state = m_stateLogic.GetState();
            if (state == kState_Waiting || state == kState_Stopped)
                return PointAt(endParameter, seconds, relative);
            c = m_carriedTime;
            d = state == kState_Forward ? m_forwardTime : m_backTime;
        }
        // A move of zero or negative length jumps straight to its end.
        f32 p = d > 0.0f ? c / d : 1.0f;
        p = p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p);
        const f32 r = Ease(p, d, m_easeTime);
        // Going back runs the spline parameter from 1 down to 0.
        return PointAt(state == kState_Back ? 1.0f - r : r, seconds, relative);
    }

    if (m_spline && state == kState_Waiting) {
        // A wait after the forward move holds the far end (1). Every other wait holds the start
        // (0).
        const f32 endParameter = m_stateLogic.GetPreviousState() == kState_Forward ? 1.0f : 0.0f;
        // The end is reached first: a loop that then places the owner at the
        // start must not be undone by this frame's change.
        const qmVec result = PointAt(endParameter, seconds, relative);
        if (c >= m_pauseTime)
            ApplyEndRule(c - m_pauseTime);
        return result;
    }

    // Stopped, or no spline. In relative mode there is no movement. In absolute mode the result is
    // the owner's current position, or the origin when there is no owner.
    if (relative)
        return qmVec();
    qmVec position;
    if (m_owner)
        m_owner->GetPosition(position);
    return position;
}
