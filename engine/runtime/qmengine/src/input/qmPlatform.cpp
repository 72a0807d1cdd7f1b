/*
 * Keeps process-wide platform state in file statics: a table of player controllers, an atomic
 * interrupt flag set by the overlay callback, and a registry of callback records. Each record is
 * built in place in a fixed pool of s_maxCallbacks slots and linked into one intrusive list per
 * type. Raising a type copies its function pointers first, so callbacks may change the registry
 * while they run. The controller table only borrows its pointers; qmInput clears them through
 * ForgetController before it deletes the controllers.
 */
#include "input/qmPlatform.h"

#include <atomic>
#include <new>

#include "base/qmAssert.h"
#include "containers/qmList.h"
#include "containers/qmObjectPool.h"
#include "input/qmController.h"
#include "input/qmInput.h"
#include "steam/SteamApi.h"

namespace {

struct CallbackRecord {
    CallbackRecord(u32 recordType, qmPlatformCallback recordFunction)
        : type(recordType), function(recordFunction), node(this)
    {
    }
    u32 type;
    qmPlatformCallback function;
    qmListNode<CallbackRecord> node;
};

struct Registry {
    // Each slot holds one CallbackRecord, and the limit applies to all types together, not to each
    // type.
    qmStaticObjectPool<sizeof(CallbackRecord), qmPlatform::s_maxCallbacks> pool;
    qmList<CallbackRecord> lists[qmPlatform::kCallbackTypeCount];
};

Registry& GetRegistry()
{
    static Registry* s_registry = new Registry();  // lives to the end of the process
    return *s_registry;
}

qmController* s_controllers[qmPlatform::kMaxPlayers] = {};
std::atomic<u8> s_interrupt{0};

// Keeps the interrupt flag equal to the overlay's visibility.
class OverlayCallback : public steam::CallbackBase {
public:
    void Dispatch(const void* data, size_t size, bool) override
    {
        // A payload of any other size is ignored rather than read as the overlay structure.
        if (size != sizeof(steam::GameOverlayActivated_t))
            return;
        qmPlatform::SetInterruptActive(static_cast<const steam::GameOverlayActivated_t*>(data)->m_bActive != 0);
    }
};

bool IsPlayer(u32 player)
{
    QM_ASSERT(player < qmPlatform::kMaxPlayers);
    return player < qmPlatform::kMaxPlayers;
}

bool IsCallbackType(u32 type)
{
    QM_ASSERT(type < qmPlatform::kCallbackTypeCount);
    return type < qmPlatform::kCallbackTypeCount;
}

}  // namespace

void qmPlatform::Init()
{
    // Init may run more than once; this flag stops the overlay callback from being registered
    // twice, while the players and the interrupt flag are reset on every call.
    static bool s_overlayRegistered = false;
    if (!s_overlayRegistered) {
        static OverlayCallback* s_overlay = new OverlayCallback();  // registered for the whole process
        steam::RegisterCallback(s_overlay, steam::kCallbackGameOverlayActivated);
        s_overlayRegistered = true;
    }
    for (u32 i = 0; i < kMaxPlayers; ++i)
        s_controllers[i] = nullptr;
    SetInterruptActive(false);
}

void qmPlatform::SetController(u32 player, u32 controllerIndex)
{
    if (!IsPlayer(player))
        return;
    qmInput* input = qmInput::GetInstance();
    QM_ASSERT_TEXT(input != nullptr, "m_inputManager", "qmPlatform::SetController(ERROR) No input manager\n");
    // An out-of-range controllerIndex is reported by GetController and stores null, so the player
    // has no controller.
    s_controllers[player] = input ? input->GetController(controllerIndex) : nullptr;
}

qmController* qmPlatform::GetController(u32 player) { return IsPlayer(player) ? s_controllers[player] : nullptr; }

qmController* qmPlatform::GetPrimaryController() { return s_controllers[0]; }

u32 qmPlatform::GetControllerPort(u32 logicalPlayerIdx)
{
    if (!IsPlayer(logicalPlayerIdx))
        return 0;
    QM_ASSERT_TEXT(s_controllers[logicalPlayerIdx] != nullptr, "s_controllers[ logicalPlayerIdx ] != NULL",
                   "qmPlatform::GetControllerPort(ERROR) Player %u has no controller\n", logicalPlayerIdx);
    return s_controllers[logicalPlayerIdx] ? s_controllers[logicalPlayerIdx]->GetPadIndex() : 0;
}

void qmPlatform::ForgetController(const qmController* controller)
{
    for (u32 i = 0; i < kMaxPlayers; ++i) {
        // Every slot is checked, because the same controller may be assigned to several players.
        if (s_controllers[i] == controller)
            s_controllers[i] = nullptr;
    }
}

bool qmPlatform::IsInterruptActive() { return s_interrupt.load(std::memory_order_acquire) != 0; }

// This release store pairs with the acquire load in IsInterruptActive, so a reader that sees the
// flag also sees the writes made before it was set.
void qmPlatform::SetInterruptActive(bool active) { s_interrupt.store(active ? 1 : 0, std::memory_order_release); }

void qmPlatform::RegisterCallback(u32 type, qmPlatformCallback function)
{
    if (!IsCallbackType(type))
        return;
    Registry& registry = GetRegistry();
    void* slot = registry.pool.Alloc();
    QM_ASSERT_TEXT(slot != nullptr, "slot != NULL",
                   "qmPlatform::RegisterCallback(ERROR) : Out of callback slots, does qmPlatform::s_maxCallbacks need "
                   "to be raised?");
    if (!slot)
        return;
    // The record is built in the pool slot with placement new; UnregisterCallback destroys it
    // explicitly before freeing the slot.
    CallbackRecord* record = new (slot) CallbackRecord(type, function);
    // Duplicates are kept: registering a function twice adds two records, and each needs its own
    // unregister call.
    registry.lists[type].PushBack(&record->node);
}

void qmPlatform::UnregisterCallback(u32 type, qmPlatformCallback function)
{
    if (!IsCallbackType(type))
        return;
    Registry& registry = GetRegistry();
    for (qmListNode<CallbackRecord>* node = registry.lists[type].GetHead(); node; node = node->GetNext()) {
        CallbackRecord* record = node->GetData();
        // Records are matched only by function, so the earliest matching registration in list
        // order is the one removed.
        if (record->function != function)
            continue;
        registry.lists[type].Remove(node);
        record->~CallbackRecord();
        registry.pool.Free(record);
        // Returns at once, so the loop never moves on from a node that has just been removed.
        return;
    }
}

u32 qmPlatform::GetCallbackCount(u32 type)
{
    if (!IsCallbackType(type))
        return 0;
    return GetRegistry().lists[type].GetSize();
}

u32 qmPlatform::GetFreeCallbackSlots()
{
    Registry& registry = GetRegistry();
    // The free slots are shared by all types; for example, 128 slots with 5 in use leave 123 for
    // any type.
    return registry.pool.GetObjectCount() - registry.pool.GetUsedCount();
}

void qmPlatform::RaiseCallbacks(u32 type, s32 value)
{
    if (!IsCallbackType(type))
        return;
    // A snapshot: callbacks may change the registry while they run.
    qmPlatformCallback functions[s_maxCallbacks];
    u32 count = 0;
    for (qmListNode<CallbackRecord>* node = GetRegistry().lists[type].GetHead(); node && count < s_maxCallbacks;
         node = node->GetNext())
        functions[count++] = node->GetData()->function;
    for (u32 i = 0; i < count; ++i) {
        // Null entries are skipped, and a callback removed after the snapshot is still called this
        // time.
        if (functions[i])
            functions[i](value);
    }
}
