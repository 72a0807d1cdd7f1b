// frRumbleManager: timed rumble requests for the four pads. A request holds
// the two motor levels and how long they last; each pad keeps its live
// requests in a list ordered strongest first (by the sum of the two levels),
// and the strongest one drives the pad's motors through qmControllerData,
// which runs the motors' timers down. The 20 requests come from a fixed pool;
// a request whose time has passed goes back to it the next time the manager
// is used, and Update hands the motors to the next strongest request.
#pragma once

#include "base/qmTypes.h"
#include "containers/frLinkedList.h"

class frRumbleManager {
public:
    static constexpr u32 kPadCount = 4;
    static constexpr u32 kRequestCount = 20;
    // The only request order there is: strongest first.
    static constexpr u8 kSortMode_Strongest = 2;

    struct Request {
        f32 m_low;
        f32 m_high;
        f32 m_duration;
        u64 m_startTicks;
        bool m_inUse;
    };

    frRumbleManager();
    // Destroys the per-pad lists, pad 3 first.
    ~frRumbleManager();
    frRumbleManager(const frRumbleManager&) = delete;
    frRumbleManager& operator=(const frRumbleManager&) = delete;

    // Rumbles pad (0..3) for duration seconds with the motors at
    // 0.3 x intensity and 0.5 x intensity + 0.05. Ignored when the intensity
    // is 0 or the two levels together are below 0.18, and when every request
    // is in use.
    void Rumble(u32 controllerIndex, f32 intensity, f32 duration);
    // Returns every request to the pool and stops every pad's motors.
    void StopAll();
    // Returns the finished requests to the pool and drives each pad with its
    // strongest remaining request (motors off when none is left).
    void Update();

    // The request order of the per-pad lists (userData is the manager).
    static bool CompareRequests(void* userData, void* a, void* b);

    u32 GetFreeCount() const;
    u32 GetRequestCount(u32 controllerIndex) const;
    // The strongest request of a pad, or null.
    const Request* GetStrongest(u32 controllerIndex) const;
    void SetSortMode(u8 mode) { m_sortMode = mode; }

private:
    void ReleaseFinished(u64 now);
    void Drive(u32 controllerIndex, u64 now);

    Request m_requests[kRequestCount];
    frLinkedList m_padRequests[kPadCount];
    u8 m_sortMode;
};
