/*
 * Update applies a pending request before the clocks advance and again after UpdateState. Each
 * application is followed by RunTransitions, which calls exit and enter for the new state and
 * chases requests made on entry. ApplyNextState sets the last-update time to -1, which is how
 * RunTransitions knows a state was just entered.
 */
#include "framework/frStateLogic.h"

#include "base/qmAssert.h"

frStateLogic::frStateLogic(frStateListener* listener)
    : m_listener(listener),
      m_firstUpdate(1),
      m_current(-1),
      m_previous(-1),
      m_next(-1),
      m_nextValid(0),
      m_reenter(0),
      m_timeInState(0.0f),
      m_timeAtLastUpdate(-1.0f),
      m_frames(0),
      m_movingFrames(0)
{
}

void frStateLogic::SetNextState(s32 state)
{
    // The one-argument form leaves m_reenter as it was. A request for another state replaces any
    // pending one.
    if (state == m_current)
        return;
    m_next = state;
    m_nextValid = 1;
}

void frStateLogic::SetNextState(s32 state, bool reenter)
{
    if (state == m_current && !reenter)
        return;
    m_next = state;
    m_nextValid = 1;
    m_reenter = reenter ? 1 : 0;
}

s32 frStateLogic::GetNextState() const
{
    QM_ASSERT_TEXT(IsNextStateValid(), "IsNextStateValid()", "%s", "frStateLogic::GetNextState() no state is pending");
    return IsNextStateValid() ? m_next : -1;
}

void frStateLogic::ApplyNextState()
{
    QM_ASSERT_TEXT(IsNextStateValid(), "IsNextStateValid()", "%s", "frStateLogic::ApplyNextState() no state is pending");
    if (!IsNextStateValid())
        return;
    m_previous = m_current;
    m_current = m_next;
    m_timeInState = 0.0f;
    m_timeAtLastUpdate = -1.0f;
    m_frames = 0;
    m_movingFrames = 0;
    m_nextValid = 0;
}

void frStateLogic::RunTransitions()
{
    // Does nothing once the current state has been through an update, since that sets the
    // last-update time away from -1.
    if (m_timeAtLastUpdate != -1.0f || !m_listener)
        return;
    for (u32 transitions = 0;; ++transitions) {
        if (transitions == kMaxTransitionsPerUpdate) {
            QM_ASSERT_MSG(false, "frStateLogic::RunTransitions() states keep requesting each other on entry (state %d)",
                          (int)m_current);
            return;
        }
        const s32 entered = m_current;
        // The very first entry gets no exit call. If OnEnterState requests a different state, it
        // is applied and the loop exits and enters again.
        if (!m_firstUpdate)
            m_listener->OnExitState();
        m_firstUpdate = 0;
        m_listener->OnEnterState();
        if (m_nextValid)
            ApplyNextState();
        if (m_current == entered)
            return;
    }
}

void frStateLogic::Update(f32 seconds)
{
    if (m_listener) {
        if (m_firstUpdate) {
            // The previous state is forced to -1 for the first entry.
            m_previous = -1;
            RunTransitions();
            m_firstUpdate = 0;
        } else if (m_nextValid) {
            ApplyNextState();
            RunTransitions();
        }
    }

    // The time before this frame's step is kept. A freshly entered state records 0 here.
    m_timeAtLastUpdate = m_timeInState;
    ++m_frames;
    m_timeInState += seconds;
    // Frames with zero seconds count in m_frames but not in m_movingFrames.
    if (seconds > 0.0f)
        ++m_movingFrames;

    if (m_listener) {
        m_listener->UpdateState();
        // A request made in UpdateState is entered before Update returns, with its clocks
        // restarted at 0.
        if (m_nextValid) {
            ApplyNextState();
            RunTransitions();
        }
    }
}
