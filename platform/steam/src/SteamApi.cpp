/*
 * Keeps one process-wide registry, guarded by one mutex, of callback listeners by id, call-result
 * receivers by call handle, and a queue of pending deliveries. Producers copy their payload into
 * the queue under the lock, and only while the service is running. SteamAPI_RunCallbacks takes the
 * whole queue and dispatches each item with the lock released, so handlers can register,
 * unregister or post. SteamAPI_Init must succeed before anything is queued; it builds the store
 * folder and resets the user-stats and remote-storage state.
 */
#include "steam/SteamApi.h"

#include "steam/SteamRemoteStorage.h"
#include "steam/SteamUserStats.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace {

const char* const kStoreSubfolder = "Quillmoor Technologies/Brassvale";

// One queued delivery: either a callback for every listener of callbackId, or, when isCallResult,
// the answer to call. data is a byte copy of the producer's payload, so the producer's buffer need
// not outlive the post.
struct Pending {
    bool isCallResult = false;
    int callbackId = 0;
    SteamAPICall_t call = kSteamAPICallInvalid;
    bool ioFailure = false;
    std::vector<uint8_t> data;
};

// running gates every post and every run; inDispatch stops a nested SteamAPI_RunCallbacks from a
// handler from starting a second pass; nextCall hands out handles starting at 1.
struct Registry {
    std::mutex mutex;
    bool running = false;
    std::string folder;
    // One id may have many receivers; RegisterCallback keeps each (id, receiver) pair at most
    // once.
    std::multimap<int, steam::CallbackBase*> callbacks;
    // One receiver per call; registering again for the same call replaces the earlier receiver.
    std::map<SteamAPICall_t, steam::CallbackBase*> callResults;
    std::vector<Pending> pending;
    SteamAPICall_t nextCall = 1;
    bool inDispatch = false;
};

Registry& R()
{
    static Registry* registry = new Registry;  // receivers may outlive static destruction order
    return *registry;
}

// Creates each prefix that ends before a '/', then the full path, accepting prefixes that already
// exist; "/home/a/x" makes "/home", "/home/a", "/home/a/x". Starting at 1 keeps the bare root out
// of mkdir. Succeeds only when the result is a writable directory.
bool MakeFolders(const std::string& path)
{
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && access(path.c_str(), W_OK) == 0;
}

// Only absolute values count: a relative XDG_DATA_HOME falls through to HOME, and "" when neither
// is absolute makes SteamAPI_Init fail.
std::string ProfileRoot()
{
    const char* data = getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return data;
    const char* home = getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/share";
    return std::string();
}

// The caller must hold the registry mutex.
bool IsRegisteredCallback(steam::CallbackBase* receiver, int id)
{
    auto range = R().callbacks.equal_range(id);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == receiver)
            return true;
    return false;
}

}  // namespace

bool SteamAPI_Init()
{
    std::lock_guard<std::mutex> lock(R().mutex);
    // A repeat call neither rereads the environment nor resets the stores.
    if (R().running)
        return true;
    const char* wanted = getenv("BRASSVALE_STEAM");
    if (wanted && strcmp(wanted, "0") == 0)
        return false;
    std::string root = ProfileRoot();
    if (root.empty())
        return false;
    std::string folder = root + "/" + kStoreSubfolder;
    if (!MakeFolders(folder))
        return false;
    R().folder = folder;
    R().running = true;
    // Both resets take their own mutexes while this one is held.
    steam::ResetUserStats(folder);
    steam::ResetRemoteStorage(folder);
    return true;
}

void SteamAPI_RunCallbacks()
{
    std::vector<Pending> work;
    {
        std::lock_guard<std::mutex> lock(R().mutex);
        if (!R().running || R().inDispatch)
            return;
        R().inDispatch = true;
        // Swapping out the whole queue means items posted by handlers during this pass wait for
        // the next run.
        work.swap(R().pending);
    }
    for (Pending& item : work) {
        if (item.isCallResult) {
            steam::CallbackBase* receiver = nullptr;
            {
                std::lock_guard<std::mutex> lock(R().mutex);
                auto it = R().callResults.find(item.call);
                if (it == R().callResults.end())
                    continue;
                receiver = it->second;
                // Erased before dispatch, so an answer reaches its receiver once, and a Cancel
                // from inside the handler finds nothing to remove.
                R().callResults.erase(it);
            }
            receiver->Dispatch(item.data.data(), item.data.size(), item.ioFailure);
            continue;
        }
        // A snapshot, so handlers may change the registry while the list is walked.
        std::vector<steam::CallbackBase*> receivers;
        {
            std::lock_guard<std::mutex> lock(R().mutex);
            auto range = R().callbacks.equal_range(item.callbackId);
            for (auto it = range.first; it != range.second; ++it)
                receivers.push_back(it->second);
        }
        for (steam::CallbackBase* receiver : receivers) {
            {
                // An earlier handler may have unregistered (or deleted) it.
                std::lock_guard<std::mutex> lock(R().mutex);
                if (!IsRegisteredCallback(receiver, item.callbackId))
                    continue;
            }
            receiver->Dispatch(item.data.data(), item.data.size(), false);
        }
    }
    std::lock_guard<std::mutex> lock(R().mutex);
    R().inDispatch = false;
}

void SteamAPI_Shutdown()
{
    std::lock_guard<std::mutex> lock(R().mutex);
    // After this, PostCallback and CompleteCall drop their items until SteamAPI_Init runs again.
    R().running = false;
    R().folder.clear();
    R().pending.clear();
}

namespace steam {

bool IsRunning()
{
    std::lock_guard<std::mutex> lock(R().mutex);
    return R().running;
}

std::string StoreFolder()
{
    std::lock_guard<std::mutex> lock(R().mutex);
    return R().folder;
}

void RegisterCallback(CallbackBase* receiver, int callbackId)
{
    if (!receiver)
        return;
    std::lock_guard<std::mutex> lock(R().mutex);
    // A duplicate registration is ignored, so a receiver gets each callback once.
    if (!IsRegisteredCallback(receiver, callbackId))
        R().callbacks.emplace(callbackId, receiver);
}

void UnregisterCallback(CallbackBase* receiver)
{
    std::lock_guard<std::mutex> lock(R().mutex);
    // Removes the receiver from every id it listens to.
    for (auto it = R().callbacks.begin(); it != R().callbacks.end();) {
        if (it->second == receiver)
            it = R().callbacks.erase(it);
        else
            ++it;
    }
}

void RegisterCallResult(CallbackBase* receiver, SteamAPICall_t call)
{
    if (!receiver || call == kSteamAPICallInvalid)
        return;
    std::lock_guard<std::mutex> lock(R().mutex);
    R().callResults[call] = receiver;
}

void UnregisterCallResult(CallbackBase* receiver, SteamAPICall_t call)
{
    std::lock_guard<std::mutex> lock(R().mutex);
    auto it = R().callResults.find(call);
    // Erased only when the given receiver still owns the call, so one receiver cannot cancel a
    // call that another now waits for.
    if (it != R().callResults.end() && it->second == receiver)
        R().callResults.erase(it);
}

void PostCallback(int callbackId, const void* data, size_t size)
{
    Pending item;
    item.callbackId = callbackId;
    // A null or empty payload queues an empty item; Callback then skips its handler, and
    // CallResult reports a failed call.
    if (data && size)
        item.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    std::lock_guard<std::mutex> lock(R().mutex);
    if (R().running)
        R().pending.push_back(std::move(item));
}

SteamAPICall_t NewCall()
{
    std::lock_guard<std::mutex> lock(R().mutex);
    SteamAPICall_t call = R().nextCall++;
    // Skips 0 when the counter wraps, keeping the promise that a handle is never
    // kSteamAPICallInvalid.
    if (call == kSteamAPICallInvalid)
        call = R().nextCall++;
    return call;
}

void CompleteCall(SteamAPICall_t call, const void* data, size_t size, bool ioFailure)
{
    // An answer for the invalid handle is dropped.
    if (call == kSteamAPICallInvalid)
        return;
    Pending item;
    item.isCallResult = true;
    item.call = call;
    item.ioFailure = ioFailure;
    if (data && size)
        item.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    std::lock_guard<std::mutex> lock(R().mutex);
    if (R().running)
        R().pending.push_back(std::move(item));
}

}  // namespace steam
