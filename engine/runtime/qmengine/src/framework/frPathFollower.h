// frPathFollower: moves its owner entity along a spline without physics of
// its own (moving platforms, lifts). One cycle is: wait, forward, wait, back;
// each move is eased at both ends (zero speed at the ends, constant speed in
// between) and the end rule decides what follows a move or a wait: stop,
// loop to the start, or go back.
//
// The owner builds the path data from its description, adds the follower as
// a component and calls Init, which places the owner on the path. Each
// Update then hands the owner the velocity that takes it to the next point
// (or the position change, with the delta flag).
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "framework/frStateLogic.h"
#include "math/qmVec.h"

class qmEntity;
class qmSpline;

// End rules (the Lua constants of the same names have the same values).
enum frPathEnd : s32 {
    kPathEnd_Stop = 0,
    kPathEnd_Loop = 1,
    kPathEnd_Reverse = 2,
    kPathEnd_Invalid = 3,
};

// The set-up record of a path follower.
struct frPathData {
    const qmSpline* spline = nullptr;
    // When not (0, 0, 0): the cycle starts at the spline point nearest to it.
    qmVec startPoint;
    // Seconds of one cycle, both pauses included.
    f32 totalTime = 0.0f;
    // Seconds of the wait at each end (0 or less: no wait).
    f32 pauseTime = 0.0f;
    // Seconds of easing at each end of a move (0 or less: linear).
    f32 easeTime = 0.0f;
    s32 endRule = kPathEnd_Stop;
    // Offset into the cycle as a fraction of the total time.
    f32 startPercent = 0.0f;
    // kPathEnd_Reverse: the share of the moving time spent going back,
    // strictly between 0 and 1.
    f32 backTimePercent = 0.5f;
    // Report position changes instead of velocities.
    u8 deltaFlag = 0;
};

class frPathFollower : public qmComponent {
public:
    enum State : s32 {
        kState_Forward = 0,
        kState_Back = 1,
        kState_Waiting = 2,
        kState_Stopped = 3,
    };

    // Stopped, with no previous state, until Init.
    explicit frPathFollower(qmEntity* owner);

    // Takes the path and places the owner at its starting point. A missing
    // spline or a reverse share outside (0, 1) is reported and the follower
    // stays as it was.
    void Init(const frPathData& data);
    // Nothing while paused; otherwise advances the cycle by seconds and moves
    // the owner (see the class comment).
    void Update(f32 seconds) override;

    const qmVec& GetLastPosition() const { return m_lastPosition; }
    const qmVec& GetLastVelocity() const { return m_lastVelocity; }
    f32 GetLastParameter() const { return m_lastParameter; }

    s32 GetState() const { return m_stateLogic.GetState(); }
    s32 GetPreviousState() const { return m_stateLogic.GetPreviousState(); }
    // Seconds into the current move or wait.
    f32 GetPhaseTime() const { return m_stateLogic.GetTimeInState() + m_carriedTime; }
    f32 GetForwardTime() const { return m_forwardTime; }
    f32 GetBackTime() const { return m_backTime; }

    void SetPaused(bool paused) { m_paused = paused ? 1 : 0; }
    bool IsPaused() const { return m_paused != 0; }
    // For an owner without a main component: the velocity is scaled by the
    // frame time before it moves the owner.
    void SetDisplacement(bool displacement) { m_displacement = displacement ? 1 : 0; }

    // The eased share of a move (0..1) at the share p of its time d, with E
    // seconds of easing at each end (E <= 0: p itself).
    static f32 Ease(f32 p, f32 d, f32 E);

private:
    // The next point: absolute (the point itself) or relative (the velocity
    // or position change since the last point, which it replaces).
    qmVec Evaluate(f32 seconds, bool relative);
    qmVec PointAt(f32 parameter, f32 seconds, bool relative);
    // Makes state current with that previous state and the carried time.
    void Enter(s32 state, s32 previous, f32 carried);
    // The state that follows the end of the current move or wait.
    void ApplyEndRule(f32 carried);

    u8 m_displacement;
    const qmSpline* m_spline;
    f32 m_forwardTime;
    f32 m_backTime;
    f32 m_pauseTime;
    f32 m_easeTime;
    s32 m_endRule;
    frStateLogic m_stateLogic;
    u8 m_paused;
    f32 m_lastParameter;
    f32 m_carriedTime;
    qmEntity* m_owner;
    qmVec m_lastPosition;
    qmVec m_lastVelocity;
    u8 m_deltaFlag;
};
