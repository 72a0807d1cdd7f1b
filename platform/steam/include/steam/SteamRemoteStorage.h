// The friends overlay, remote storage and achievement display texts of the
// platform service, the crash-safe file write every stored file goes through,
// and the switches that drive the service's failure paths in tests.
//
// Remote storage keeps whole named files in "cloud/" inside the store folder;
// a name's "\" and "./" prefixes are taken as "/" and dropped, and a name that
// would leave the folder ("..", absolute) is refused. Achievement display
// texts come from a table file (lines "API_NAME|Display name|Description").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "steam/SteamApi.h"

class ISteamFriends {
public:
    // Shows the overlay on a page ("Achievements"): posts callback 331 with
    // active 1 and counts the call (steam::GetOverlayActivations).
    void ActivateGameOverlay(const char* dialog);
};

class ISteamRemoteStorage {
public:
    // Writes the whole file (crash-safe); false for a bad name or size, or
    // when the write fails.
    bool FileWrite(const char* name, const void* data, int32_t size);
    // Reads at most size bytes of the file; the number read (0 when missing).
    int32_t FileRead(const char* name, void* data, int32_t size);
    bool FileExists(const char* name);
    // The file's size, 0 when missing.
    int32_t GetFileSize(const char* name);
    bool IsCloudEnabledForAccount();
    bool IsCloudEnabledForApp();
};

ISteamFriends* SteamFriends();
ISteamRemoteStorage* SteamRemoteStorage();

namespace steam {

// The steps of a crash-safe write, in order.
enum WriteStep : int {
    kWriteStep_TempWrite = 0,  // the temporary file's bytes
    kWriteStep_Fsync = 1,      // the temporary file reaches the disk
    kWriteStep_Rename = 2,     // it replaces the old file
    kWriteStep_FolderSync = 3, // the folder entry reaches the disk
    kWriteStep_Count = 4,
};
// Test hook: answers true to make the write fail at that step (as a crash
// there would leave it). Null (the default) fails nothing.
typedef bool (*WriteFailHook)(WriteStep step, const char* path);
void SetWriteFailHook(WriteFailHook hook);

// Writes head then body to "<path>.tmp", syncs it, renames it over path and
// syncs the folder. On failure the temporary file is removed and the old file
// at path is untouched; false, with errno's value in *error when given.
bool WriteFileAtomic(const char* path, const void* head, size_t headSize, const void* body, size_t bodySize,
                     int* error = nullptr);
// Reads the whole file at path into out (at most maxSize bytes); false when
// it is missing, unreadable or longer than maxSize.
bool ReadWholeFile(const char* path, std::string* out, size_t maxSize);

// Switches (reset by SteamAPI_Init): the service answers as if its API were
// missing (every accessor null), cloud storage on for the account and app.
void SetApiMissing(bool missing);
bool IsApiMissing();
void SetCloudEnabled(bool enabled);
int GetOverlayActivations();
// The remote-storage folder ("" while not running).
std::string RemoteFolder();

// Loads the display-text table (replacing the one loaded before); false when
// the file cannot be read. BRASSVALE_ACHIEVEMENTS names the table that
// SteamAPI_Init loads, when set.
bool LoadAchievementTable(const char* path);
// The attribute ("name" or "desc") of an achievement; "" when unknown.
const char* GetAchievementText(const char* apiName, const char* key);
// Called by SteamAPI_Init.
void ResetRemoteStorage(const std::string& folder);

}  // namespace steam
