// qmTransitionWorld: the small world the game flow owns to run the screen
// transition around every game-state switch. A transition is up to three
// fades played one after another: fade-out (slot 0), hold (slot 1: keeps the
// screen covered while the old world goes and the new one loads) and fade-in
// (slot 2). The pending state is applied when the fade-out ends; the hold
// ends when the game flow calls FinishWait (the new world is ready).
//
// The fades are components of the world's own environment, so the world's
// update advances them. The transition world is not one of the game flow's
// active worlds: it survives every switch.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "framework/qmWorld.h"

class qmEnvironment;
class qmRenderPass;
class qmScreenFade;

class qmTransitionWorld : public qmWorld {
public:
    enum { eState_FadeOut = 0, eState_Wait = 1, eState_FadeIn = 2, kSlotCount = 3 };

    // Creates its environment from the engine heap.
    qmTransitionWorld(qmGameFlow* gameFlow, qmRenderPass* overlayPass);
    // Deletes the slots' fades, then the world.
    ~qmTransitionWorld() override;

    void Init() override;
    void UpdateLoading() override;
    // Advances the transition, then the environment (the fades' timers);
    // when idle with a pending state, requests it with fades.
    void Update() override;
    bool IsReady() override;

    // Installs a new transition (any object may be null); objects still in
    // the slots are deleted first. Without a fade-out the game flow's next
    // state is applied at once.
    void Start(qmScreenFade* fadeOut, qmScreenFade* hold, qmScreenFade* fadeIn);
    // Ends the hold and starts the fade-in.
    void FinishWait();
    // A state to switch to as soon as the running transition allows.
    void SetPendingState(s32 index) { m_pendingState = index; }
    s32 GetPendingState() const { return m_pendingState; }

    bool IsActive() const { return m_state != -1; }
    bool IsWaiting() const { return m_state == eState_Wait; }
    bool IsWaitFinished() const;
    s32 GetState() const { return m_state; }
    qmScreenFade* GetTransition(s32 index) const;
    // Its own environment (null once gone).
    qmEnvironment* GetEnvironment() const;

    void SetState(s32 index);
    void Advance();
    void UpdateState();
    void OnFadeOutDone();
    void RemoveTransition(s32 index);
    void ClearTransitions();

private:
    qmScreenFade* m_transitions[kSlotCount];
    s32 m_state;
    qmGameFlow* m_pOwner;
    s32 m_pendingState;
};
