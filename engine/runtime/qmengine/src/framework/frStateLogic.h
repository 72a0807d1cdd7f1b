// frStateLogic: the state machine embedded in every gameplay entity. States
// are plain integers chosen by the derived class (-1 = none). A request made
// with SetNextState is applied at the next update (or at once from inside a
// callback of the update), and the listener is told through its exit, enter
// and update callbacks, which read the states through the logic.
//
// Order of the callbacks around a transition from A to B: the current state
// becomes B first, then OnExitState (previous A, current B), then
// OnEnterState (current B). An OnEnterState that requests yet another state
// makes that state entered in the same update.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"

// Receives the callbacks of a state logic. frEntity implements it; other
// classes may too.
class frStateListener {
public:
    virtual ~frStateListener() {}
    virtual void OnEnterState() {}
    virtual void UpdateState() {}
    virtual void OnExitState() {}
};

class frStateLogic {
public:
    // Transitions one update may chain (an enter callback requesting another
    // state); a longer chain is reported and stopped.
    enum { kMaxTransitionsPerUpdate = 64 };

    explicit frStateLogic(frStateListener* listener = nullptr);

    // Applies a pending request (running the callbacks), advances the clocks,
    // calls UpdateState and applies a request made by it.
    void Update(f32 seconds);

    // Ignored when state is the current one.
    void SetNextState(s32 state);
    // Accepted when state differs from the current one or reenter is set;
    // reenter then exits and enters the current state again.
    void SetNextState(s32 state, bool reenter);

    s32 GetState() const { return m_current; }
    s32 GetPreviousState() const { return m_previous; }
    // The pending request; reported (and -1) when there is none.
    s32 GetNextState() const;
    bool IsNextStateValid() const { return m_nextValid != 0; }
    // The current state was entered during the last update.
    bool IsFirstFrameInState() const { return m_timeAtLastUpdate == -1.0f; }
    bool IsFirstUpdate() const { return m_firstUpdate != 0; }
    bool GetReenter() const { return m_reenter != 0; }
    void ClearReenter() { m_reenter = 0; }

    f32 GetTimeInState() const { return m_timeInState; }
    f32 GetTimeAtLastUpdate() const { return m_timeAtLastUpdate; }
    u32 GetFrames() const { return m_frames; }
    u32 GetMovingFrames() const { return m_movingFrames; }

    // Replaces the state clock (a remote copy following its authority).
    void SetTimes(f32 timeAtLastUpdate, f32 timeInState)
    {
        m_timeAtLastUpdate = timeAtLastUpdate;
        m_timeInState = timeInState;
    }

    // Before a final exit: the state being left is also the previous one.
    void SetPreviousToCurrent() { m_previous = m_current; }

    frStateListener* GetListener() const { return m_listener; }
    void SetListener(frStateListener* listener) { m_listener = listener; }

    // Makes the pending request current and restarts the clocks; reported
    // (nothing changes) without a request.
    void ApplyNextState();
    // After a state was entered: the exit and enter callbacks, following
    // requests made by the enter callbacks.
    void RunTransitions();

private:
    frStateListener* m_listener;
    u8 m_firstUpdate;
    s32 m_current;
    s32 m_previous;
    s32 m_next;
    u8 m_nextValid;
    u8 m_reenter;
    f32 m_timeInState;
    f32 m_timeAtLastUpdate;
    u32 m_frames;
    u32 m_movingFrames;
};
