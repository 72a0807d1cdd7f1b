// PakLoader, the "Global Pak Loader": the packages the game has asked the
// file system job to load, so that a world can ask every frame, without
// blocking, whether all of its packages are in, and let them go together
// when it is left.
//
// A request posts one load message (type 5, priority 50) to the file system
// job and lists the package; a second request for a listed package, or a
// request for a package the file system already has, posts nothing. Names
// are cut to 31 characters, and the cut name is the one hashed, listed and
// posted: a longer name loads the package of its first 31 characters.
//
// Waits (a waiting request, UnloadPak, UnloadAll) poll the file system's
// package table, yielding between tries, and give up after the wait limit
// (qmWaitLimits' start-up limit unless set) with a "PakLoader::...(ERROR)"
// report. A package the file system could not load is reported once and
// counts as settled, so a world goes on without it.
//
// At most kMaxPaks packages are listed at a time; a request beyond that is
// reported and refused. Game thread only.
//
//   PakLoader* loader = QM_NEW(s_miscHeap) PakLoader();
//   PakLoader::SetGlobal(loader);
//   loader->RequestLoad("level1.pak", false);
//   ... each frame: loader->UpdateLoadedState(); if (loader->AreAllPaksLoaded()) ...
//   loader->UnloadAll();
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"
#include "containers/qmObjectPool.h"

class PakLoader {
public:
    static constexpr u32 kMaxPaks = 128;
    static constexpr u32 kMaxNameLength = 31;
    static constexpr u32 kNameSize = kMaxNameLength + 1;

    // Entry states (m_loaded).
    enum : u8 {
        kPak_Waiting = 0,
        kPak_Loaded = 1,
        kPak_Failed = 2,  // the file system could not load it (reported)
    };

    struct Entry {
        Entry() : m_loaded(kPak_Waiting), m_nameHash(0), m_node(this) { m_name[0] = 0; }

        char m_name[kNameSize];
        u8 m_loaded;
        u32 m_nameHash;  // qmHash of m_name
        qmListNode<Entry> m_node;
    };

    // Milliseconds from an arbitrary start (wrapping); the waits measure
    // their limit with it.
    typedef u32 (*ClockFn)();
    // Posts a request to the file system job: type is
    // qmFileSystemJob::kMsg_LoadPackage or kMsg_UnloadPackage. False when it
    // could not be posted.
    typedef bool (*PostFn)(u32 type, const char* name);

    PakLoader();
    // Unloads every listed package (UnloadAll).
    ~PakLoader();
    PakLoader(const PakLoader&) = delete;
    PakLoader& operator=(const PakLoader&) = delete;

    // Lists the package and asks the file system job for it. Returns its
    // entry, the existing entry for a listed package, or null when the file
    // system already has the package or the request is refused (reported:
    // no name, a full list, a request that could not be posted). With wait,
    // returns once the package is loaded, has failed or the wait gave up;
    // check IsPakLoaded afterwards.
    Entry* RequestLoad(const char* name, bool wait);

    // Marks the listed packages the file system now has; every frame of a
    // loading or running world.
    void UpdateLoadedState();
    // True when no listed package is still waiting; true when nothing is
    // listed.
    bool AreAllPaksLoaded() const { return m_bAllLoaded; }

    // Takes the package off the list, unloads it when the file system has
    // it (listed or not) and waits until it is gone. False when the wait
    // gave up (reported).
    bool UnloadPak(const char* name);
    // Takes every package off the list in request order, unloading each and
    // waiting until it is gone. False when the wait gave up (reported); the
    // packages after it are still unloaded, without waiting.
    bool UnloadAll();

    // The game's one loader, registered by the game's entry once it is made
    // (and cleared before it goes); null until then. Worlds reach it here.
    static PakLoader* GetGlobal() { return s_pGlobal; }
    static void SetGlobal(PakLoader* loader) { s_pGlobal = loader; }

    u32 GetPakCount() const { return m_requests.GetSize(); }
    // The listed entry for the name (cut to 31 characters), or null.
    Entry* FindEntry(const char* name) const;
    // True when the file system has the package (its name cut to 31
    // characters) loaded.
    static bool IsPakLoaded(const char* name);

    // The wait limit in milliseconds; 0 (the default) follows
    // qmWaitLimits::GetStartupMs.
    void SetWaitLimitMs(u32 milliseconds) { m_waitLimitMs = milliseconds; }
    u32 GetWaitLimitMs() const;
    // Null restores the default: GetTickCount / the file system job.
    void SetClock(ClockFn clock);
    void SetPoster(PostFn post);
    static bool PostToFileSystem(u32 type, const char* name);

private:
    // Copies at most 31 characters of name; false (nothing copied) for null
    // or an empty name.
    static bool CutName(const char* name, char* out);
    Entry* FindEntryByHash(u32 hash) const;
    void FreeEntry(Entry* entry);
    void RefreshAllLoaded();
    // Polls until the package is loaded (or has failed) or until it is gone;
    // false when it failed or the wait passed the deadline (both reported by
    // who). start is the clock at which the wait began.
    bool WaitForLoad(const char* who, const char* name, u32 start);
    bool WaitForUnload(const char* who, const char* name, u32 start);
    bool HasTimeLeft(u32 start) const;

    qmList<Entry> m_requests;
    qmStaticObjectPool<sizeof(Entry), kMaxPaks> m_entryPool;
    bool m_bAllLoaded;
    u32 m_waitLimitMs;
    ClockFn m_clock;
    PostFn m_post;

    static PakLoader* s_pGlobal;
};
