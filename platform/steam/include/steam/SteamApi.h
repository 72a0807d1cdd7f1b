// The platform service the game runs beside: initialisation, the callback
// and call-result registry, and shutdown. Everything is kept in a local
// store in the profile folder ($XDG_DATA_HOME, else ~/.local/share, then
// "Quillmoor Technologies/Brassvale").
//
// Callbacks (notifications for every listener of an id) and call results
// (the answer to one asynchronous call) are queued by whichever thread
// produces them and delivered by SteamAPI_RunCallbacks on the thread that
// calls it (the game thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

typedef uint64_t SteamAPICall_t;
constexpr SteamAPICall_t kSteamAPICallInvalid = 0;

// Opens the local store (creating the profile folder). False when it cannot
// be opened, or when BRASSVALE_STEAM=0 asks to run without the service.
// A second call while running answers true.
bool SteamAPI_Init();
// Delivers every queued callback and call result. Does nothing before
// SteamAPI_Init, after SteamAPI_Shutdown, or when called from a handler.
void SteamAPI_RunCallbacks();
// Drops everything still queued; registrations stay with their owners.
void SteamAPI_Shutdown();

namespace steam {

bool IsRunning();
// The folder of the local store ("" while not running).
std::string StoreFolder();

// Callback ids.
enum : int {
    kCallbackGameOverlayActivated = 331,
};

// The overlay was shown (active 1) or hidden (0).
struct GameOverlayActivated_t {
    static constexpr int kCallbackId = kCallbackGameOverlayActivated;
    uint8_t m_bActive;
};

// Receiver side of the registry. Handlers run on the thread that calls
// SteamAPI_RunCallbacks; a receiver may unregister itself or others from a
// handler, and an unregistered receiver is never called again.
class CallbackBase {
public:
    virtual ~CallbackBase() = default;
    // data holds size bytes; io failure is only ever set for call results.
    virtual void Dispatch(const void* data, size_t size, bool ioFailure) = 0;
};
void RegisterCallback(CallbackBase* receiver, int callbackId);
void UnregisterCallback(CallbackBase* receiver);
void RegisterCallResult(CallbackBase* receiver, SteamAPICall_t call);
void UnregisterCallResult(CallbackBase* receiver, SteamAPICall_t call);

// Producer side (the service's interfaces, and tests).
void PostCallback(int callbackId, const void* data, size_t size);
// A fresh call handle (never kSteamAPICallInvalid).
SteamAPICall_t NewCall();
// Queues the answer to a call; it goes to the receiver registered for the
// call when SteamAPI_RunCallbacks runs (and is dropped when there is none).
void CompleteCall(SteamAPICall_t call, const void* data, size_t size, bool ioFailure);

// Member-function callback, registered from construction to destruction.
template <class Owner, class Payload>
class Callback final : public CallbackBase {
public:
    typedef void (Owner::*Handler)(Payload* data);
    Callback(Owner* owner, Handler handler) : m_owner(owner), m_handler(handler)
    {
        RegisterCallback(this, Payload::kCallbackId);
    }
    ~Callback() override { UnregisterCallback(this); }
    Callback(const Callback&) = delete;
    Callback& operator=(const Callback&) = delete;
    void Unregister() { UnregisterCallback(this); }

private:
    void Dispatch(const void* data, size_t size, bool) override
    {
        if (size == sizeof(Payload))
            (m_owner->*m_handler)(static_cast<Payload*>(const_cast<void*>(data)));
    }
    Owner* m_owner;
    Handler m_handler;
};

// Member-function receiver of one call's answer at a time.
template <class Owner, class Payload>
class CallResult final : public CallbackBase {
public:
    typedef void (Owner::*Handler)(Payload* data, bool ioFailure);
    CallResult() = default;
    ~CallResult() override { Cancel(); }
    CallResult(const CallResult&) = delete;
    CallResult& operator=(const CallResult&) = delete;
    // Waits for the call's answer (replacing any call waited for before).
    void Set(SteamAPICall_t call, Owner* owner, Handler handler)
    {
        Cancel();
        m_owner = owner;
        m_handler = handler;
        m_call = call;
        if (call != kSteamAPICallInvalid)
            RegisterCallResult(this, call);
    }
    bool IsActive() const { return m_call != kSteamAPICallInvalid; }
    void Cancel()
    {
        if (m_call != kSteamAPICallInvalid)
            UnregisterCallResult(this, m_call);
        m_call = kSteamAPICallInvalid;
    }

private:
    void Dispatch(const void* data, size_t size, bool ioFailure) override
    {
        m_call = kSteamAPICallInvalid;  // one answer per call
        if (size == sizeof(Payload))
            (m_owner->*m_handler)(static_cast<Payload*>(const_cast<void*>(data)), ioFailure);
        else {
            Payload empty = {};  // a malformed answer counts as a failed call
            (m_owner->*m_handler)(&empty, true);
        }
    }
    Owner* m_owner = nullptr;
    Handler m_handler = nullptr;
    SteamAPICall_t m_call = kSteamAPICallInvalid;
};

}  // namespace steam
