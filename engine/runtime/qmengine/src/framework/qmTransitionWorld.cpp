/*
 * Plays up to three screen fades (fade-out, hold, fade-in) in fixed slots, each one a component of
 * the world's own environment. Start installs the given fades as inactive and makes the first
 * present one current. Each Update, UpdateState moves on to the next filled slot when the current
 * fade finishes; the hold slot waits instead for FinishWait. The end of the fade-out applies the
 * game flow's next state. Moving past the last slot deletes every fade and returns to the idle
 * state -1.
 */
#include "framework/qmTransitionWorld.h"

#include "base/qmAssert.h"
#include "framework/qmEnvironment.h"
#include "framework/qmGameFlow.h"
#include "memory/qmMemory.h"
#include "render/qmScreenFade.h"

qmTransitionWorld::qmTransitionWorld(qmGameFlow* gameFlow, qmRenderPass*)
    : qmWorld(nullptr, nullptr, gameFlow), m_state(-1), m_pOwner(gameFlow), m_pendingState(-1)
{
    for (s32 i = 0; i < kSlotCount; ++i)
        m_transitions[i] = nullptr;
    // If the allocation fails there is no environment; fades are then kept in slots but added to
    // none.
    if (qmEnvironment* environment = QM_NEW(g_engineHeap) qmEnvironment())
        AddEnvironment(environment);
}

qmTransitionWorld::~qmTransitionWorld()
{
    // The fades leave the environment before it goes with the world.
    ClearTransitions();
}

void qmTransitionWorld::Init() {}

void qmTransitionWorld::UpdateLoading() {}

bool qmTransitionWorld::IsReady() { return true; }

qmEnvironment* qmTransitionWorld::GetEnvironment() const { return GetFirstEnvironment(); }

qmScreenFade* qmTransitionWorld::GetTransition(s32 index) const
{
    if (index < 0 || index >= kSlotCount)
        return nullptr;
    return m_transitions[index];
}

bool qmTransitionWorld::IsWaitFinished() const
{
    // True only during the hold, once the hold fade has finished.
    return IsWaiting() && m_transitions[eState_Wait] && m_transitions[eState_Wait]->IsFinished();
}

void qmTransitionWorld::RemoveTransition(s32 index)
{
    if (index < 0 || index >= kSlotCount || !m_transitions[index])
        return;
    qmScreenFade* transition = m_transitions[index];
    // The slot is emptied before the fade is taken out and deleted, so no slot ever points at a
    // deleted fade.
    m_transitions[index] = nullptr;
    if (qmEnvironment* environment = GetEnvironment())
        environment->RemoveComponent(transition);
    QM_DELETE(transition);
}

void qmTransitionWorld::ClearTransitions()
{
    for (s32 i = 0; i < kSlotCount; ++i)
        RemoveTransition(i);
}

void qmTransitionWorld::Start(qmScreenFade* fadeOut, qmScreenFade* hold, qmScreenFade* fadeIn)
{
    // A transition still in the slots is abandoned: its objects go first and
    // the new one starts from its first object.
    ClearTransitions();
    // Resetting to -1 lets SetState below pick the first non-null fade as current.
    m_state = -1;
    qmScreenFade* const given[kSlotCount] = {fadeOut, hold, fadeIn};
    for (s32 i = 0; i < kSlotCount; ++i) {
        qmScreenFade* transition = given[i];
        if (!transition)
            continue;
        m_transitions[i] = transition;
        if (qmEnvironment* environment = GetEnvironment())
            environment->AddComponent(transition, true);
        // Every fade starts inactive; only the current one is switched on. Example: Start(nullptr,
        // hold, fadeIn) makes slot 1 current and applies the next state at once.
        transition->SetActive(false);
        if (m_state == -1)
            SetState(i);
    }
    if (!fadeOut)
        OnFadeOutDone();
}

void qmTransitionWorld::SetState(s32 index)
{
    if (index == -1) {
        m_state = -1;
        ClearTransitions();
        return;
    }
    if (index < 0 || index >= kSlotCount || !m_transitions[index]) {
        QM_ASSERT(false);
        return;
    }
    // Switching away deletes the previous current fade.
    if (m_state != -1 && m_state != index)
        RemoveTransition(m_state);
    m_state = index;
    m_transitions[index]->SetActive(true);
}

void qmTransitionWorld::Advance()
{
    s32 next = -1;
    // From the idle state -1 the search starts at slot 0.
    for (s32 i = m_state + 1; i < kSlotCount; ++i) {
        if (m_transitions[i]) {
            next = i;
            break;
        }
    }
    if (next == -1) {
        m_state = -1;
        ClearTransitions();
        return;
    }
    // When m_state is -1, RemoveTransition returns early because the index is below 0.
    RemoveTransition(m_state);
    m_state = next;
    m_transitions[next]->SetActive(true);
}

void qmTransitionWorld::OnFadeOutDone()
{
    // A pending state replaces the game flow's next state before that state is applied, and is
    // then consumed.
    if (!m_pOwner || !m_pOwner->HasNextState())
        return;
    if (m_pendingState != -1) {
        m_pOwner->SetNextGameState(m_pendingState);
        m_pendingState = -1;
    }
    m_pOwner->ApplyNextState();
}

void qmTransitionWorld::UpdateState()
{
    if (m_state == -1)
        return;
    qmScreenFade* currentTransition = m_transitions[m_state];
    QM_ASSERT(currentTransition);
    if (!currentTransition) {
        // Nothing left to play in this slot: go on to the next one.
        Advance();
        return;
    }
    if (!currentTransition->IsFinished())
        return;
    switch (m_state) {
    case eState_FadeOut:
        OnFadeOutDone();
        Advance();
        break;
    case eState_Wait:
        break;  // lasts until FinishWait
    default:
        Advance();
        break;
    }
}

void qmTransitionWorld::FinishWait()
{
    QM_ASSERT(m_state == eState_Wait);
    Advance();
}

void qmTransitionWorld::Update()
{
    // The state is checked before the base update advances the fades' timers, so a fade that
    // finishes during this frame is acted on in the next one.
    UpdateState();
    qmWorld::Update();
    if (m_state == -1 && m_pendingState != -1 && m_pOwner) {
        m_pOwner->ChangeGameStateWithFade(m_pendingState);
        // A request the game flow refused is not retried every frame.
        if (m_state == -1)
            m_pendingState = -1;
    }
}
