/*
 * Steps through a sequence's frames by each frame's duration, scaled by speed, with a loop count,
 * a frame to loop back to and a delay before each pass. Start sets a run up, Update advances it,
 * and IsFinished, GetFrameIndex and the frame-changed flag report on it.
 */
#include "render/qmAnimSeq.h"

#include "base/qmAssert.h"

qmAnimSeq::qmAnimSeq()
    : m_loops(0),
      m_speed(1.0f),
      m_frameIdx(0),
      m_loopStartFrame(0),
      m_totalTime(0.0f),
      m_frameTime(0.0f),
      m_loopDelay(0.0f),
      m_loopCount(0),
      m_frameChanged(1)
{
}

// An empty sequence gives frame 0; a frame past the end asserts and is held to the last frame.
u32 qmAnimSeq::HoldToLastFrame(u32 frameIdx, const char* what) const
{
    const u32 count = m_seq.GetNumFrames();
    if (count == 0)
        return 0;
    QM_ASSERT_MSG(frameIdx < count, "qmAnimSeq::Start(ERROR) %s %u is past the sequence's %u frames\n", what,
                  frameIdx, count);
    return frameIdx < count ? frameIdx : count - 1;
}

void qmAnimSeq::Start(const qmAnbSequence& sequence, s32 loops, f32 speed, u32 startFrame, u32 loopStartFrame,
                      f32 loopDelay)
{
    m_seq = sequence;
    m_loops = loops;
    m_speed = speed;
    m_frameIdx = HoldToLastFrame(startFrame, "start frame");
    m_loopStartFrame = HoldToLastFrame(loopStartFrame, "loop start frame");
    m_totalTime = 0.0f;
    m_loopDelay = loopDelay;
    // Negative frame time makes the first frame also wait out the loop delay.
    m_frameTime = -loopDelay;
    m_loopCount = 0;
    m_frameChanged = 1;
}

void qmAnimSeq::Clear()
{
    *this = qmAnimSeq();
}

void qmAnimSeq::Update(f32 seconds)
{
    m_frameChanged = 0;
    if (m_speed == 0.0f)
        return;
    const f32 t = m_speed * seconds;
    m_totalTime += t;
    const u32 count = m_seq.GetNumFrames();
    if (count == 0)
        return;
    m_frameTime += t;
    // With no loops left the frame stays put while its time keeps growing.
    if (m_loops == 0)
        return;
    const f32 d = GetFrameDuration(m_frameIdx);
    if (m_frameTime < d)
        return;
    m_frameChanged = 1;
    // At most one frame is passed per call, even when the step spans several durations.
    ++m_frameIdx;
    m_frameTime -= d;
    if (m_frameIdx < count)
        return;
    // A count of -1 is never decremented, so it repeats forever.
    if (m_loops != -1)
        --m_loops;
    if (m_loops != 0) {
        ++m_loopCount;
        m_frameIdx = m_loopStartFrame;
        m_frameTime -= m_loopDelay;
    } else {
        m_frameIdx = count - 1;
        // Adding the duration back keeps the frame time at or past it, so IsFinished holds.
        // Example: two 0.1 s frames, one loop, steps of 0.15 and 0.1 end on frame 1 at 0.15.
        m_frameTime += d;
    }
}

void qmAnimSeq::Restart(u32 frameIdx)
{
    const u32 count = m_seq.GetNumFrames();
    m_frameIdx = count == 0 ? 0 : (frameIdx < count ? frameIdx : count - 1);
    m_frameTime = 0.0f;
    m_frameChanged = 1;
}

u32 qmAnimSeq::GetFrameIndex() const
{
    QM_ASSERT_TEXT(!m_seq.IsNull(), "m_seq");
    return m_frameIdx;
}

f32 qmAnimSeq::GetFrameDuration(u32 frameIdx) const
{
    return m_seq.GetFrame(frameIdx).GetDuration();
}

bool qmAnimSeq::IsFinished() const
{
    QM_ASSERT_TEXT(!m_seq.IsNull(), "m_seq");
    return m_loops == 0 && GetFrameDuration(m_frameIdx) <= m_frameTime;
}
