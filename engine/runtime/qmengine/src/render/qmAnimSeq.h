// qmAnimSeq: plays one sequence of a 2D animation set (render/qmAnim.h): the
// current frame, loops still to play, a time scale and the time spent in the
// current frame. qmAnimInstance embeds one.
//
// Update steps at most one frame per call, however long the time step: a
// frame whose duration has passed gives way to the next and the time left
// over is carried into it. At the end of the sequence a loop count above one
// (or -1, endless) starts the next loop at the loop-start frame, held for the
// loop delay first; the last loop holds the last frame with its whole
// elapsed time, so the sequence reads as finished. Loops 0 hold the current
// frame while its time keeps growing.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "render/qmAnim.h"

class qmAnimSeq {
public:
    qmAnimSeq();

    // Starts the sequence. A start or loop-start frame past the sequence's
    // last frame is reported and held to the last frame.
    void Start(const qmAnbSequence& sequence, s32 loops, f32 speed, u32 startFrame, u32 loopStartFrame,
               f32 loopDelay);
    // Forgets the sequence (nothing plays).
    void Clear();
    // Advances by a time step (scaled by the speed); at most one frame step.
    void Update(f32 seconds);
    // Jumps to a frame (held to the last one) with frame time 0.
    void Restart(u32 frameIdx);
    void SubtractTime(f32 seconds) { m_frameTime -= seconds; }

    const qmAnbSequence& GetSeq() const { return m_seq; }
    bool HasSeq() const { return !m_seq.IsNull(); }
    u32 GetNumFrames() const { return m_seq.GetNumFrames(); }
    u32 GetFrameIndex() const;
    // Duration of one frame of the sequence (0 past the last frame).
    f32 GetFrameDuration(u32 frameIdx) const;
    // Loops 0 and the current frame's time up.
    bool IsFinished() const;

    s32 GetLoops() const { return m_loops; }
    f32 GetSpeed() const { return m_speed; }
    void SetSpeed(f32 speed) { m_speed = speed; }
    u32 GetLoopStartFrame() const { return m_loopStartFrame; }
    f32 GetTotalTime() const { return m_totalTime; }
    f32 GetFrameTime() const { return m_frameTime; }
    f32 GetLoopDelay() const { return m_loopDelay; }
    u32 GetLoopCount() const { return m_loopCount; }
    bool HasFrameChanged() const { return m_frameChanged != 0; }

private:
    // The frame index held inside the sequence (0 without frames).
    u32 HoldToLastFrame(u32 frameIdx, const char* what) const;

    qmAnbSequence m_seq;
    s32 m_loops;
    f32 m_speed;
    u32 m_frameIdx;
    u32 m_loopStartFrame;
    f32 m_totalTime;
    f32 m_frameTime;
    f32 m_loopDelay;
    u32 m_loopCount;
    u8 m_frameChanged;
};
