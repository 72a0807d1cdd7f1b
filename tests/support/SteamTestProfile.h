// The platform services' local store in a fresh profile folder: the data
// home (XDG_DATA_HOME) points at a temporary directory and the store is left
// switched on; on the way out the services shut down and the folder goes.
#pragma once

#include <stdlib.h>

#include <string>

#include "steam/SteamApi.h"
#include "support/TempDirectory.h"

class SteamTestProfile {
public:
    SteamTestProfile() : m_root("steam")
    {
        setenv("XDG_DATA_HOME", m_root.Path().c_str(), 1);
        unsetenv("BRASSVALE_STEAM");
    }
    ~SteamTestProfile() { SteamAPI_Shutdown(); }
    SteamTestProfile(const SteamTestProfile&) = delete;
    SteamTestProfile& operator=(const SteamTestProfile&) = delete;

    bool Ok() const { return m_root.Ok(); }
    // The data home the store folder is made in.
    const std::string& Root() const { return m_root.Path(); }

private:
    TempDirectory m_root;
};
