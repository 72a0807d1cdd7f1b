// qmProfileAction: the base of the asynchronous profile operations (saving,
// loading, listing saves, unlocking an achievement). The profile manager runs
// them one at a time; the owner creates an action, queues it, reads its
// result once it is no longer pending and deletes it.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"

class qmProfile;

class qmProfileAction {
public:
    enum Result : s32 {
        kResult_Pending = 0,
        kResult_Success = 1,
        kResult_Failure = 2,
    };
    enum Kind : s32 {
        kKind_List = 0,
        kKind_Save = 1,
        kKind_Load = 2,
        kKind_Unlock = 5,
    };

    // The profile must be active ("m_profile->IsActive()").
    qmProfileAction(qmProfile* profile, s32 kind);
    // Leaves the pending list, and stops being the manager's current action.
    virtual ~qmProfileAction();
    qmProfileAction(const qmProfileAction&) = delete;
    qmProfileAction& operator=(const qmProfileAction&) = delete;

    // One step; called every frame while the action is current.
    virtual void Update() = 0;

    s32 GetResult() const { return m_result; }
    bool IsPending() const { return m_result == kResult_Pending; }
    s32 GetKind() const { return m_kind; }
    void SetResult(bool success) { m_result = success ? kResult_Success : kResult_Failure; }
    qmProfile* GetProfile() const { return m_profile; }

    // The pending-list node (the profile manager's).
    qmListNode<qmProfileAction> m_node;

protected:
    // The common opening of a storage step: an inactive profile fails the
    // action ("m_profile->IsActive()"), a profile that skips storage succeeds
    // it. True when the step should go on to the storage.
    bool BeginStorageStep();

    qmProfile* m_profile;

private:
    s32 m_result;
    s32 m_kind;
};
