/*
 * Keeps timed rumble requests for four pads in a fixed pool of Request slots, and each pad holds
 * its live requests in an frLinkedList that CompareRequests keeps strongest first. Rumble and
 * Update both release finished requests before doing anything else. Drive then hands the head of a
 * pad's list, with the time it has left, to the qmControllerData singleton, which runs the motors'
 * timers down itself. Each list's comparison gets the manager as user data, which is how the sort
 * reaches m_sortMode.
 */
#include "input/frRumbleManager.h"

#include <cmath>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "input/qmControllerData.h"

namespace {
const f32 kLowMotorScale = 0.3f;
const f32 kHighMotorScale = 0.5f;
const f32 kHighMotorBias = 0.05f;
const f32 kLeastLevels = 0.18f;

// Seconds since the request started; 0 while the clock has no frequency
// (before qmSystem::Init).
f32 Elapsed(const frRumbleManager::Request& request, u64 now)
{
    const f32 seconds = qmSystem::TicksToSeconds(request.m_startTicks, now);
    return std::isfinite(seconds) ? seconds : 0.0f;
}

// With Elapsed at 0, a request cannot finish while the clock has no frequency, because Rumble only
// keeps durations above 0.
bool IsFinished(const frRumbleManager::Request& request, u64 now) { return Elapsed(request, now) >= request.m_duration; }
}  // namespace

frRumbleManager::frRumbleManager() : m_requests(), m_sortMode(kSortMode_Strongest)
{
    for (frLinkedList& list : m_padRequests)
        list.SetComparisonFunc(&frRumbleManager::CompareRequests, this);
}

frRumbleManager::~frRumbleManager()
{
    for (u32 pad = kPadCount; pad > 0; --pad)
        m_padRequests[pad - 1].Clear();
}

bool frRumbleManager::CompareRequests(void* userData, void* a, void* b)
{
    const frRumbleManager* manager = static_cast<const frRumbleManager*>(userData);
    // Any other sort mode is reported and answers false for every pair.
    if (!manager || manager->m_sortMode != kSortMode_Strongest) {
        QM_ASSERT(0);
        return false;
    }
    const Request* ra = static_cast<const Request*>(a);
    const Request* rb = static_cast<const Request*>(b);
    // Worked: intensity 1 gives 0.3 + 0.55 = 0.85, so it sorts ahead of intensity 0.5 at 0.15 +
    // 0.3 = 0.45.
    return ra->m_low + ra->m_high > rb->m_low + rb->m_high;
}

void frRumbleManager::Rumble(u32 controllerIndex, f32 intensity, f32 duration)
{
    if (controllerIndex >= kPadCount) {
        qmSystem::DebugPrint("frRumbleManager::Rumble(ERROR) controller %u is not a pad (0..3)\n", controllerIndex);
        return;
    }
    const f32 low = kLowMotorScale * intensity;
    const f32 high = kHighMotorScale * intensity + kHighMotorBias;
    // Intensity 0.2 gives 0.06 + 0.15 = 0.21 and is kept; 0.15 gives 0.045 + 0.125 = 0.17 and is
    // dropped. The negated tests also drop a NaN intensity or duration.
    if (intensity == 0.0f || !(low + high >= kLeastLevels) || !(duration > 0.0f))
        return;
    const u64 now = qmSystem::GetTicks();
    // Releasing first lets this call reuse slots whose time has passed.
    ReleaseFinished(now);
    Request* request = nullptr;
    for (Request& candidate : m_requests) {
        if (!candidate.m_inUse) {
            request = &candidate;
            break;
        }
    }
    if (!request)
        return;
    request->m_low = low;
    request->m_high = high;
    request->m_duration = duration;
    request->m_startTicks = now;
    request->m_inUse = true;
    frLinkedList& list = m_padRequests[controllerIndex];
    list.PushBack(request);
    // If the push did not put the request in the list, its slot goes back to the pool.
    if (!list.Contains(request)) {
        request->m_inUse = false;
        return;
    }
    list.Sort(frLinkedList::kSort_Merge);
    // A new strongest request takes the motors at once rather than at the next Update.
    Drive(controllerIndex, now);
}

void frRumbleManager::StopAll()
{
    // The lists are emptied before their slots are marked free.
    for (u32 pad = 0; pad < kPadCount; ++pad)
        m_padRequests[pad].Clear();
    for (Request& request : m_requests)
        request.m_inUse = false;
    if (qmControllerData* data = qmControllerData::PeekSingleton()) {
        for (u32 pad = 0; pad < kPadCount; ++pad)
            data->SetVibration(pad, 0.0f, 0.0f, 0.0f);
    }
}

void frRumbleManager::Update()
{
    const u64 now = qmSystem::GetTicks();
    // Drive uses the same tick count, so the request it hands on still has time left and the
    // remaining time it passes is positive.
    ReleaseFinished(now);
    for (u32 pad = 0; pad < kPadCount; ++pad)
        Drive(pad, now);
}

void frRumbleManager::ReleaseFinished(u64 now)
{
    for (frLinkedList& list : m_padRequests) {
        for (frLinkedListNode* node = list.GetHead(); node;) {
            Request* request = static_cast<Request*>(node->m_data);
            frLinkedListNode* next = list.GetNext(node);
            if (IsFinished(*request, now)) {
                request->m_inUse = false;
                list.Remove(request);
                // A removal may move the pool's nodes: start over.
                next = list.GetHead();
            }
            node = next;
        }
    }
}

void frRumbleManager::Drive(u32 controllerIndex, u64 now)
{
    qmControllerData* data = qmControllerData::PeekSingleton();
    if (!data)
        return;
    const Request* strongest = GetStrongest(controllerIndex);
    if (!strongest) {
        data->SetVibration(controllerIndex, 0.0f, 0.0f, 0.0f);
        return;
    }
    const f32 remaining = strongest->m_duration - Elapsed(*strongest, now);
    data->SetVibration(controllerIndex, strongest->m_low, strongest->m_high, remaining);
}

u32 frRumbleManager::GetFreeCount() const
{
    u32 count = 0;
    for (const Request& request : m_requests)
        count += request.m_inUse ? 0u : 1u;
    return count;
}

u32 frRumbleManager::GetRequestCount(u32 controllerIndex) const
{
    return controllerIndex < kPadCount ? static_cast<u32>(m_padRequests[controllerIndex].GetCount()) : 0u;
}

const frRumbleManager::Request* frRumbleManager::GetStrongest(u32 controllerIndex) const
{
    if (controllerIndex >= kPadCount)
        return nullptr;
    const frLinkedListNode* head = m_padRequests[controllerIndex].GetHead();
    return head ? static_cast<const Request*>(head->m_data) : nullptr;
}
