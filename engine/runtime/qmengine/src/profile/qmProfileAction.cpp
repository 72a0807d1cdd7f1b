/*
 * Constructs and tears down profile actions and gives storage actions their common opening.
 * BeginStorageStep settles an action without touching storage: an inactive profile fails it, and a
 * profile that skips storage succeeds it.
 */
#include "profile/qmProfileAction.h"

#include "base/qmAssert.h"
#include "profile/qmProfile.h"
#include "profile/qmProfileManager.h"

qmProfileAction::qmProfileAction(qmProfile* profile, s32 kind)
    : m_node(this), m_profile(profile), m_result(kResult_Pending), m_kind(kind)
{
    QM_ASSERT_TEXT(m_profile && m_profile->IsActive(), "m_profile->IsActive()");
}

qmProfileAction::~qmProfileAction()
{
    // The node's own destructor unlinks it from the pending list.
    qmProfileManager::Forget(this);
}

bool qmProfileAction::BeginStorageStep()
{
    if (!m_profile || !m_profile->IsActive()) {
        QM_ASSERT_TEXT(m_profile && m_profile->IsActive(), "m_profile->IsActive()");
        SetResult(false);
        return false;
    }
    if (m_profile->IsSkipStorage()) {
        SetResult(true);
        return false;
    }
    return true;
}
