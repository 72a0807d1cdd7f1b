// qmShake: a camera or object shake. Each update recomputes an offset that
// the owner adds to a position; a timed shake counts its remaining time down
// and its owner removes it when that runs out. An endless shake keeps its
// time. The list node lets the owner keep its shakes in a qmList.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"
#include "math/qmVec.h"

class qmShake {
public:
    // Magnitude 1, one second, timed.
    qmShake();
    // A negative duration makes the shake endless.
    qmShake(f32 magnitude, f32 duration);
    virtual ~qmShake();
    qmShake(const qmShake&) = delete;
    qmShake& operator=(const qmShake&) = delete;

    // Advances the shake by frameTime seconds and recomputes the offset.
    virtual void Update(f32 frameTime) = 0;

    // Restarts with a new magnitude and duration (endless when negative).
    void Start(f32 magnitude, f32 duration);

    bool IsEndless() const { return m_endless; }
    void SetEndless(bool endless) { m_endless = endless; }
    f32 GetMagnitude() const { return m_magnitude; }
    void SetMagnitude(f32 magnitude) { m_magnitude = magnitude; }
    f32 GetRemainingTime() const { return m_remainingTime; }
    void SetRemainingTime(f32 seconds) { m_remainingTime = seconds; }
    const qmVec& GetOffset() const { return m_offset; }
    qmListNode<qmShake>* GetListNode() { return &m_node; }

protected:
    // Counts the remaining time down unless the shake is endless.
    void AdvanceTime(f32 frameTime);

    bool m_endless;
    f32 m_magnitude;
    f32 m_remainingTime;
    qmVec m_offset;
    qmListNode<qmShake> m_node;
};
