// NavigationManager: a level's navigation mesh (Detour) and the path job that
// answers path requests in the background.
//
// The mesh is built from the level's navigation file (NavigationFile.h: the
// layout and every check a file must pass). One immediate mesh query serves
// the game thread (nearest polygons, straight paths); the path job, a qmJob
// on the job pool, has its own query (16 search nodes) and serves 16 request
// slots with Detour's sliced path search: each pass runs at most 10 search
// iterations, continuing from where the last pass stopped, then waits 100 ms
// or until a new request or the quit comes (a condition variable: the job
// ends as soon as it is told to). A finished slot that nobody takes is
// cleared after 400000 passes.
//
// Requests, game thread:
//   s32 slot = nav->RequestPath(start, end, 0);       // kNoSlot: all 16 busy
//   NavigationManager::PathResult result;
//   if (nav->TakePath(slot, &result)) ...             // finished: slot freed
//   nav->BuildStraightPath(result, points, 32);       // corner points
//
// The level's own manager (made by the level environment when its package
// has "<env>:<env>.nav"): OpenLevel / PollLevel / GetLevel / CloseLevel.
#pragma once

#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <condition_variable>
#include <mutex>

#include "base/qmTypes.h"
#include "files/qmFileRef.h"
#include "jobs/qmJob.h"

class NavigationManager;

// The path job: 16 request slots shared with the game thread under its lock.
class NavigationPathJob : public qmJob {
public:
    enum {
        kNumSlots = 16,
        kMaxPathPolys = 32,
        kSearchNodes = 16,
        kIterationsPerPass = 10,
        kPassIntervalMs = 100,
        kAgeLimit = 400000,
        kNumFilters = 4,
    };

    struct Slot {
        u32 inUse;
        dtStatus status;  // 0 until the search starts
        u32 age;          // passes since it finished
        f32 start[3];
        f32 end[3];
        u8 filterIndex;
        s32 pathLength;
        dtPolyRef startRef;
        dtPolyRef endRef;
        dtPolyRef path[kMaxPathPolys];
    };

    explicit NavigationPathJob(const dtNavMesh* mesh);
    ~NavigationPathJob() override;

    // Passes until Quit; returns at once when Quit came before it started.
    void Run() override;
    // Tells the job to end and wakes it. True when Run has started (the
    // caller then waits for it to finish); false when it never will touch
    // the mesh.
    bool Quit();
    // One pass over the slots (also for tests and benchmarks, with the job
    // not running); returns the iterations spent.
    s32 RunPass();

    bool IsReady() const { return m_query != nullptr; }
    std::mutex& GetLock() { return m_lock; }
    // Under the lock.
    Slot& GetSlot(s32 index) { return m_slots[index]; }
    dtQueryFilter& GetFilter(s32 index) { return m_filters[index]; }
    // Wakes the job for a new request (the lock held).
    void WakeLocked();

private:
    s32 RunPassLocked();

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_quit = false;
    bool m_kicked = false;
    bool m_started = false;
    dtNavMeshQuery* m_query = nullptr;
    dtQueryFilter m_filters[kNumFilters];
    s32 m_rotation = 0;
    Slot m_slots[kNumSlots];
};

class NavigationManager {
public:
    enum { kNoSlot = -1 };

    struct PathResult {
        dtStatus status;
        s32 pathLength;
        f32 start[3];
        f32 end[3];
        dtPolyRef path[NavigationPathJob::kMaxPathPolys];
    };

    NavigationManager();
    // Takes the file reference (loaded once its package is).
    explicit NavigationManager(qmFileRef&& file);
    // Stops the path job (waiting for it when it runs), frees the mesh, the
    // queries and the file copy.
    ~NavigationManager();
    NavigationManager(const NavigationManager&) = delete;
    NavigationManager& operator=(const NavigationManager&) = delete;

    // Polled while the level loads: false while the file is not loaded yet;
    // then copies it to the engine heap, builds the mesh and releases the
    // reference. The loaded flag (a refused file stays unloaded: HasFailed).
    bool Load();
    // Builds the mesh from a whole file, the immediate query and the path
    // job (queued on the job pool when there is one). False, reported as
    // "NavigationManager::InitNavMesh(ERROR) ...", for a refused file.
    bool InitNavMesh(const u8* fileData, u32 size);
    // Frees the file copy (the level is over).
    void FreeNavMeshData();

    bool IsLoaded() const { return m_loaded != 0; }
    bool HasFailed() const { return m_failed; }
    const dtNavMesh* GetNavMesh() const { return m_navMesh; }
    const dtNavMeshQuery* GetQuery() const { return m_query; }
    NavigationPathJob* GetPathJob() const { return m_pathJob.Get(); }

    // Claims a slot for a path from start to end (polygons found within
    // (2, 4, 2) of each point); kNoSlot when all slots are busy, the mesh is
    // not built or the filter index is out of range. A point far from the
    // mesh gives a slot that is finished with a failure status.
    s32 RequestPath(const f32* start, const f32* end, u8 filterIndex);
    // When the slot's search has finished: its result (the path's polygons
    // up to its length), and the slot is free again (true). False while it
    // runs, or for a slot not in use.
    bool TakePath(s32 slot, PathResult* out);
    // The corner points of a finished path, 3 floats each, from its start to
    // its end (the nearest point of the last polygon of a partial path);
    // the number written, 0 when there is none.
    s32 BuildStraightPath(const PathResult& result, f32* points, s32 maxPoints) const;

    // The level's manager, one at a time: OpenLevel makes it for its owner
    // (the level environment) when the package holds "<pak>:<pak>.nav",
    // replacing any other; PollLevel is true once it is loaded, refused,
    // absent or waited for longer than start-up waits for a package
    // (qmWaitLimits); CloseLevel destroys it (and its file copy) when the
    // owner's.
    static void OpenLevel(const void* owner, const char* pakName);
    static bool PollLevel();
    static NavigationManager* GetLevel();
    static void CloseLevel(const void* owner);
    // The demo request: once the level's mesh is loaded, a path across it is
    // asked for, and logged once when answered.
    static void UpdateLevelDemo();

private:
    qmFileRef m_file;
    dtNavMesh* m_navMesh = nullptr;
    dtNavMeshQuery* m_query = nullptr;
    qmJobRef<NavigationPathJob> m_pathJob;
    u8* m_fileData = nullptr;
    u8 m_loaded = 0;
    bool m_failed = false;
};
