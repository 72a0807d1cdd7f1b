// qmShaderManager: shader hot reload during development.
//
// Every 3 seconds the game thread looks at the modification time of the
// loose file "shaderupdate.mtime" in the data directory. When it changed,
// the manager reads "shaderupdate.sub" (a u32 entry count, then that many
// zero-terminated paths "package/file"), reads each named loose file (new
// shader data) and hands the lot to the render thread through a callback
// command of the game render list. There every loaded vertex or pixel shader
// whose asset name ("package:file") matches an entry gets a new device
// shader; programs keep their shader data objects, so the next frame draws
// with the new code. One update is pending at a time.
//
// Only files inside the data directory are read: a path must be relative,
// shorter than 256 characters, without "." or ".." parts, empty parts,
// backslashes or colons, and must not lead outside the directory through a
// link. The list and the shader files are read only up to fixed sizes. No
// program is ever run. A data directory without "shaderupdate.mtime" (as
// shipped) never reloads and reports nothing.
#pragma once

#include <atomic>

#include "base/qmTypes.h"
#include "files/qmFileReader.h"

class qmShaderManager : public qmFileReader {
public:
    static constexpr f32 kPollSeconds = 3.0f;
    // Paths and asset names fit a buffer of this many characters.
    static constexpr u32 kAssetNameSize = 256;
    static constexpr u32 kMaxUpdateEntries = 1024;
    static constexpr u32 kMaxUpdateListSize = 4 + kMaxUpdateEntries * kAssetNameSize;
    static constexpr u32 kMaxShaderFileSize = 4u << 20;
    static constexpr const char* kTimeStampFile = "shaderupdate.mtime";
    static constexpr const char* kUpdateListFile = "shaderupdate.sub";

    qmShaderManager();
    // Frees an update still pending (its callback must not run any more).
    ~qmShaderManager();
    qmShaderManager(const qmShaderManager&) = delete;
    qmShaderManager& operator=(const qmShaderManager&) = delete;

    // Reads the time stamp (when the file exists) and starts the 3-second
    // countdown.
    void Init();
    // Game thread, every frame, with the elapsed seconds.
    void Update(f32 elapsed);
    bool IsUpdatePending() const;

    // Whether a reload path passes the checks on its text (see above).
    static bool IsReloadPathAllowed(const char* path);
    // The asset name of a reload path: its first "/" becomes ":" (a path
    // without "/" is used as it is). False when it does not fit size.
    static bool MakeAssetName(const char* path, char* name, u32 size);
    // True when path names an existing regular file that, links resolved,
    // lies inside the data directory (the current directory).
    static bool IsInsideDataDirectory(const char* path);

private:
    struct UpdateEntry {
        u32 m_nameHash;
        u8* m_bytecode;
        u32 m_size;
        const char* m_path;  // inside the pending data, for reports
    };

    // The render thread's half of an update (a render command callback).
    static void Reload(void* manager);
    // Reads a whole loose file of at most limit bytes into a new block.
    bool ReadWholeFile(const char* path, u32 limit, u8** data, u32* size);
    // Reads the entries of the pending list; the number kept.
    u32 ReadEntries();
    void FreeUpdate();

    FILETIME m_modificationTime;
    f32 m_countdown;
    std::atomic<u8*> m_pendingData;  // the read list while an update is pending, else null
    u32 m_pendingSize;
    UpdateEntry* m_entries;
    u32 m_entryCount;
};
