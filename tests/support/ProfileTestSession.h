// A running platform service in a fresh profile folder, the profile manager
// initialised over it and its profile made active, with the first list of
// the save slots already run. Frame() is one frame as the foundation job
// runs it (callbacks, then the profile manager).
#pragma once

#include <string>

#include "profile/qmProfile.h"
#include "profile/qmProfileManager.h"
#include "steam/SteamApi.h"
#include "support/SteamTestProfile.h"

class ProfileTestSession {
public:
    ProfileTestSession()
    {
        if (!m_store.Ok() || !SteamAPI_Init())
            return;
        qmProfileManager::Init("Brassvale");
        m_profile = qmProfileManager::GetProfile();
        if (!m_profile)
            return;
        m_profile->SetActive(true);
        RunUntilIdle();
    }
    ~ProfileTestSession() { qmProfileManager::Shutdown(); }
    ProfileTestSession(const ProfileTestSession&) = delete;
    ProfileTestSession& operator=(const ProfileTestSession&) = delete;

    bool Ok() const { return m_profile != nullptr; }
    qmProfile* Profile() const { return m_profile; }
    std::string Folder() const { return qmProfileManager::GetProfileFolder(); }
    std::string SavePath(unsigned slot) const { return Folder() + "/save" + std::to_string(slot) + ".sav"; }

    static void Frame()
    {
        SteamAPI_RunCallbacks();
        qmProfileManager::Update();
    }
    // Frames until no action is current or queued (at most limit frames).
    static void RunUntilIdle(int limit = 64)
    {
        Frame();
        for (int i = 0; i < limit && qmProfileManager::IsBusy(); ++i)
            Frame();
    }

private:
    SteamTestProfile m_store;
    qmProfile* m_profile = nullptr;
};
