// frMenuClickDispatcher: runs callback objects when menu items are clicked.
// Each registration names a clickable, a click id and a callback object; a
// click of that clickable with that id invokes the callback, every matching
// registration in the order of registration. The dispatcher holds at most
// 20 registrations and owns their callback objects (made with QM_NEW): it
// deletes them when it is destroyed, when a registration is refused, and
// when their clickable goes away.
#pragma once

#include "base/qmFixedList.h"
#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "signals/qmSignalBase.h"

class frMenuClickable;
class qmSignal;

// What a click runs; the dispatcher deletes it.
class frMenuClickCallback {
public:
    virtual ~frMenuClickCallback() {}
    virtual void Invoke() = 0;
};

class frMenuClickDispatcher : public qmComponent, public qmSignalBase {
    QM_COMPONENT_TYPE(qmComponent)

public:
    enum { kMaxRegistrations = 20 };

    frMenuClickDispatcher();
    // Deletes every callback object.
    ~frMenuClickDispatcher() override;

    // Adds a registration and follows the clickable's clicks. A null
    // clickable or callback, or a full dispatcher, is reported and refused
    // (false); the callback object is deleted then.
    bool Register(frMenuClickable* pClickable, s32 clickId, frMenuClickCallback* pCallback);
    // Connected to each registered clickable's click signal.
    void OnClick(frMenuClickable* clickable, s32 clickId);

    u32 GetRegistrationCount() const { return m_oRegistrations.size(); }

    // A clickable's click signal went away: its registrations go with it.
    void OnSignalRemoved(qmSignal* signal) override;

private:
    struct Registration {
        frMenuClickable* m_pClickable;
        s32 m_nClickId;
        frMenuClickCallback* m_pCallback;
        // The clickable's click signal, compared by address only once the
        // clickable may be halfway destroyed.
        const qmSignal* m_pClickSignal;
    };
    // Removes (and deletes the callbacks of) the registrations marked gone.
    void PurgeGone();

    qmFixedList<Registration, kMaxRegistrations> m_oRegistrations;
    // Registrations are not removed while a click runs callbacks.
    s32 m_nDispatchDepth;
};
