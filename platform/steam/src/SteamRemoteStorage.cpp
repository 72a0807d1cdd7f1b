/*
 * Implements remote storage as plain files in one flat folder, along with the overlay
 * notification, achievement display texts and test switches, all sharing one mutex-guarded state.
 * Every remote write goes through WriteFileAtomic, which writes a temporary file, syncs it,
 * renames it over the target and syncs the folder; a test hook can fail each of these steps.
 * ResetRemoteStorage, run by SteamAPI_Init, sets the folder and clears the switches. The accessors
 * answer null unless the service runs and the API is not switched off. RemotePath maps names to
 * paths and refuses any that could leave the folder.
 */
#include "steam/SteamRemoteStorage.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "steam/SteamUserStats.h"

namespace {

const char* const kRemoteSubfolder = "cloud";
// FileWrite refuses payloads above 100 MiB.
const size_t kMaxRemoteFile = 100u * 1024u * 1024u;
// Table files above 1 MiB are not loaded.
const size_t kMaxTableFile = 1024u * 1024u;

struct RemoteState {
    std::mutex mutex;
    std::string folder;
    bool apiMissing = false;
    bool cloudEnabled = false;
    int overlayActivations = 0;
    steam::WriteFailHook failHook = nullptr;
    // API name to (display name, description).
    std::map<std::string, std::pair<std::string, std::string>> texts;
};

RemoteState& S()
{
    static RemoteState* state = new RemoteState;
    return *state;
}

ISteamFriends g_friends;
ISteamRemoteStorage g_remoteStorage;

// The hook is copied under the lock and called without it, so a hook may call SetWriteFailHook
// without deadlocking on the non-recursive mutex.
bool FailAt(steam::WriteStep step, const char* path)
{
    steam::WriteFailHook hook;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        hook = S().failHook;
    }
    return hook && hook(step, path);
}

// The file of a remote name, or "" when the name is refused.
std::string RemotePath(const char* name)
{
    // Names over 255 characters are refused before any rewriting.
    if (!name || !name[0] || strlen(name) > 255)
        return std::string();
    std::string clean(name);
    for (char& c : clean)
        if (c == '\\')
            c = '/';
    // ".\\saves\\slot1.sav" becomes "./saves/slot1.sav", then "saves/slot1.sav", and finally the
    // file "saves_slot1.sav".
    while (clean.compare(0, 2, "./") == 0)
        clean.erase(0, 2);
    // Any "..", even inside "a..b", is refused, as are absolute names and names ending in a folder
    // separator.
    if (clean.empty() || clean[0] == '/' || clean.find("..") != std::string::npos || clean.back() == '/')
        return std::string();
    std::string folder = steam::RemoteFolder();
    if (folder.empty())
        return std::string();
    // Nested names keep to one level: slashes become '_'.
    for (char& c : clean)
        if (c == '/')
            c = '_';
    // Names that differ only by '/' versus '_' share one file.
    return folder + "/" + clean;
}

bool SyncFolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    // "/save" syncs "/", and a bare "save" syncs ".".
    std::string folder = slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : path.substr(0, slash));
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// Repeats until every byte is out, retrying on EINTR; a zero-byte write counts as failure so the
// loop cannot spin.
bool WriteAll(int fd, const void* data, size_t size)
{
    const char* cursor = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t written = write(fd, cursor, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        cursor += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

// The dialog name is ignored; the counter rises even when the service is not running, though
// PostCallback then drops the callback.
void ISteamFriends::ActivateGameOverlay(const char*)
{
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        ++S().overlayActivations;
    }
    steam::GameOverlayActivated_t shown = {};
    shown.m_bActive = 1;
    steam::PostCallback(shown.kCallbackId, &shown, sizeof(shown));
}

bool ISteamRemoteStorage::FileWrite(const char* name, const void* data, int32_t size)
{
    // A null payload, a negative size or one above 100 MiB is refused before the name is checked.
    if (!data || size < 0 || static_cast<size_t>(size) > kMaxRemoteFile)
        return false;
    std::string path = RemotePath(name);
    // The whole payload goes in as head, with no body.
    return !path.empty() && steam::WriteFileAtomic(path.c_str(), data, static_cast<size_t>(size), nullptr, 0);
}

int32_t ISteamRemoteStorage::FileRead(const char* name, void* data, int32_t size)
{
    if (!data || size <= 0)
        return 0;
    std::string path = RemotePath(name);
    if (path.empty())
        return 0;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return 0;
    // A file longer than size is cut to size; a short read returns what fread got.
    size_t read = fread(data, 1, static_cast<size_t>(size), file);
    fclose(file);
    return static_cast<int32_t>(read);
}

bool ISteamRemoteStorage::FileExists(const char* name)
{
    std::string path = RemotePath(name);
    struct stat info;
    // Folders do not count as existing files.
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

int32_t ISteamRemoteStorage::GetFileSize(const char* name)
{
    std::string path = RemotePath(name);
    struct stat info;
    // Files larger than INT32_MAX report 0, just like missing ones.
    if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > INT32_MAX)
        return 0;
    return static_cast<int32_t>(info.st_size);
}

bool ISteamRemoteStorage::IsCloudEnabledForAccount()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().cloudEnabled;
}

// Both questions read the same switch.
bool ISteamRemoteStorage::IsCloudEnabledForApp()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().cloudEnabled;
}

ISteamFriends* SteamFriends() { return steam::IsRunning() && !steam::IsApiMissing() ? &g_friends : nullptr; }
ISteamRemoteStorage* SteamRemoteStorage()
{
    return steam::IsRunning() && !steam::IsApiMissing() ? &g_remoteStorage : nullptr;
}

namespace steam {

void SetWriteFailHook(WriteFailHook hook)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    S().failHook = hook;
}

bool WriteFileAtomic(const char* path, const void* head, size_t headSize, const void* body, size_t bodySize, int* error)
{
    // Zeroed first, so a caller sees 0 on success.
    if (error)
        *error = 0;
    // An empty path, or a null pointer with a nonzero size, fails with EINVAL before the disk is
    // touched.
    if (!path || !path[0] || (headSize && !head) || (bodySize && !body)) {
        if (error)
            *error = EINVAL;
        return false;
    }
    const std::string temporary = std::string(path) + ".tmp";
    // O_TRUNC overwrites a temporary file left by an earlier interrupted write.
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error)
            *error = errno;
        return false;
    }
    int failure = 0;
    // The hook is asked before each real step, and once a step fails every later step is skipped.
    if (FailAt(kWriteStep_TempWrite, path) || !WriteAll(fd, head, headSize) || !WriteAll(fd, body, bodySize))
        failure = errno ? errno : EIO;
    if (!failure && (FailAt(kWriteStep_Fsync, path) || fsync(fd) != 0))
        failure = errno ? errno : EIO;
    // close always runs, so the descriptor is never kept open; its error counts only when nothing
    // failed earlier.
    if (close(fd) != 0 && !failure)
        failure = errno ? errno : EIO;
    if (!failure && (FailAt(kWriteStep_Rename, path) || rename(temporary.c_str(), path) != 0))
        failure = errno ? errno : EIO;
    if (failure) {
        // The old file at path is intact because the rename never happened.
        unlink(temporary.c_str());
        if (error)
            *error = failure;
        return false;
    }
    // The new file is in place; a folder that cannot be synced is reported
    // (the rename may not survive a power cut).
    if (FailAt(kWriteStep_FolderSync, path) || !SyncFolderOf(path)) {
        if (error)
            *error = errno ? errno : EIO;
        return false;
    }
    return true;
}

bool ReadWholeFile(const char* path, std::string* out, size_t maxSize)
{
    if (!path || !out)
        return false;
    // On failure, out keeps the bytes read so far.
    out->clear();
    FILE* file = fopen(path, "rb");
    if (!file)
        return false;
    char buffer[4096];
    bool ok = true;
    for (;;) {
        size_t read = fread(buffer, 1, sizeof(buffer), file);
        if (read == 0) {
            // fread returns 0 both at end of file and on error; ferror tells the two apart.
            ok = ferror(file) == 0;
            break;
        }
        // A file of exactly maxSize bytes is accepted; one more byte fails.
        if (out->size() + read > maxSize) {
            ok = false;
            break;
        }
        out->append(buffer, read);
    }
    fclose(file);
    return ok;
}

void SetApiMissing(bool missing)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    S().apiMissing = missing;
}

bool IsApiMissing()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().apiMissing;
}

void SetCloudEnabled(bool enabled)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    S().cloudEnabled = enabled;
}

int GetOverlayActivations()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().overlayActivations;
}

std::string RemoteFolder()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().folder;
}

bool LoadAchievementTable(const char* path)
{
    std::string text;
    if (!ReadWholeFile(path, &text, kMaxTableFile))
        return false;
    std::map<std::string, std::pair<std::string, std::string>> texts;
    size_t at = 0;
    // "ACH_WIN|Winner|Win a game" maps ACH_WIN to ("Winner", "Win a game"); the description takes
    // everything after the second '|'.
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        size_t first = line.find('|');
        size_t second = first == std::string::npos ? first : line.find('|', first + 1);
        // Lines with fewer than two '|' or an empty key are skipped; when a key repeats, its later
        // line wins.
        if (second == std::string::npos || first == 0)
            continue;
        texts[line.substr(0, first)] = {line.substr(first + 1, second - first - 1), line.substr(second + 1)};
    }
    // The table is swapped in only after a full parse, so a failed read keeps the earlier table.
    std::lock_guard<std::mutex> lock(S().mutex);
    S().texts.swap(texts);
    return true;
}

// The returned pointer points into the table and stays valid until LoadAchievementTable replaces
// it.
const char* GetAchievementText(const char* apiName, const char* key)
{
    if (!apiName || !key)
        return "";
    std::lock_guard<std::mutex> lock(S().mutex);
    auto it = S().texts.find(apiName);
    if (it == S().texts.end())
        return "";
    if (strcmp(key, "name") == 0)
        return it->second.first.c_str();
    if (strcmp(key, "desc") == 0)
        return it->second.second.c_str();
    return "";
}

void ResetRemoteStorage(const std::string& folder)
{
    std::string remote = folder.empty() ? std::string() : folder + "/" + kRemoteSubfolder;
    // Only the last folder level is created here, since SteamAPI_Init already made the store
    // folder; on failure the folder is "", so RemotePath refuses every name.
    if (!remote.empty() && mkdir(remote.c_str(), 0755) != 0 && errno != EEXIST)
        remote.clear();
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        S().folder = remote;
        S().apiMissing = false;
        S().cloudEnabled = false;
        // The write-fail hook and the display texts are not reset here.
        S().overlayActivations = 0;
    }
    const char* table = getenv("BRASSVALE_ACHIEVEMENTS");
    // The table is replaced only when this variable names a readable file.
    if (table && table[0])
        LoadAchievementTable(table);
}

}  // namespace steam
