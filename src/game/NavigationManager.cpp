/*
 * Builds and runs a level's Detour navigation. A manager copies the navigation file, has
 * NavigationFile build the mesh, and makes two queries: an immediate one for the game thread and a
 * NavigationPathJob that holds its own. The game thread claims a job slot with RequestPath, and
 * the job advances the sliced searches of claimed slots in passes under the job's lock. TakePath
 * hands back a finished result and frees the slot, and BuildStraightPath turns that result into
 * corner points with the immediate query. File-scope statics hold the one level manager, its
 * owner, open time and file name, and the single demo request that UpdateLevelDemo drives.
 */
#include "game/NavigationManager.h"

#include <DetourCommon.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "base/qmWaitLimits.h"
#include "files/qmFileManager.h"
#include "files/qmFileSystemJob.h"
#include "game/NavigationFile.h"
#include "jobs/qmMCP.h"
#include "memory/qmMemory.h"

namespace {

// Immediate queries of the game thread search wider than the path job.
constexpr int kImmediateQueryNodes = 2048;
// Half size of the box searched around each path end for its nearest polygon, in x, y, z; it is
// twice as tall as wide, so a point somewhat above or below the floor still finds it.
const f32 kPolyHalfExtents[3] = {2.0f, 4.0f, 2.0f};

// A zero status (slot claimed, search not begun) and an in-progress status are both unfinished;
// success, full or partial, and failure both end the search.
bool IsSearchFinished(dtStatus status) { return dtStatusFailed(status) || dtStatusSucceed(status); }

// The level's manager and the owner allowed to close it; the open time in ticks feeds PollLevel's
// timeout, and PollLevel's error message reuses the name buffer.
NavigationManager* s_levelNavigation = nullptr;
const void* s_levelNavigationOwner = nullptr;
u64 s_levelNavigationOpened = 0;
char s_levelNavigationName[160];

// State of the one demo path: asked once the request was made, even if no slot was given, and
// logged once its outcome was printed, so each level yields at most one request and one log line.
struct NavDemoRequest {
    s32 slot = NavigationManager::kNoSlot;
    bool asked = false;
    bool logged = false;
    f32 start[3] = {};
    f32 end[3] = {};
};
NavDemoRequest s_navDemo;

}  // namespace

// ------------------------------------------------------------------ path job

NavigationPathJob::NavigationPathJob(const dtNavMesh* mesh)
{
    // Zeroing every slot leaves inUse and status at 0, so all slots start free and unstarted.
    SetName("NavigationPathJob");
    std::memset(m_slots, 0, sizeof(m_slots));
    m_query = dtAllocNavMeshQuery();
    // A query that cannot be set up is dropped: IsReady then reports false, InitNavMesh refuses
    // the job, and RunPassLocked does nothing.
    if (m_query && !dtStatusSucceed(m_query->init(mesh, kSearchNodes))) {
        dtFreeNavMeshQuery(m_query);
        m_query = nullptr;
    }
}

NavigationPathJob::~NavigationPathJob() { dtFreeNavMeshQuery(m_query); }

void NavigationPathJob::Run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    // A Quit that came before Run leaves m_started false, so Quit's caller knows not to wait for a
    // Run that never touches the mesh.
    if (m_quit)
        return;
    m_started = true;
    // The lock is held through each pass and released only inside the wait, so RequestPath and
    // TakePath never see a slot half updated.
    while (!m_quit) {
        RunPassLocked();
        // The predicate ignores spurious wake-ups and returns at once for a quit or a new request;
        // otherwise the next pass comes after 100 ms.
        m_wake.wait_for(lock, std::chrono::milliseconds(kPassIntervalMs), [this] { return m_quit || m_kicked; });
        m_kicked = false;
    }
}

bool NavigationPathJob::Quit()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_quit = true;
    m_wake.notify_all();
    // Read under the same lock Run sets it under, so true means Run has entered and the destructor
    // must wait for it.
    return m_started;
}

void NavigationPathJob::WakeLocked()
{
    m_kicked = true;
    m_wake.notify_one();
}

s32 NavigationPathJob::RunPass()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return RunPassLocked();
}

s32 NavigationPathJob::RunPassLocked()
{
    if (!m_query)
        return 0;
    // All slots in a pass share 10 iterations; the search that uses them up ends the pass.
    s32 iterations = kIterationsPerPass;
    for (s32 n = 0; n < kNumSlots; ++n) {
        // Starting at m_rotation makes passes take turns: with m_rotation 14 the order is 14, 15,
        // 0 ... 13.
        const s32 index = (m_rotation + n) % kNumSlots;
        Slot& slot = m_slots[index];
        if (!slot.inUse)
            continue;
        // A finished result waits for TakePath; one left unclaimed for more than kAgeLimit passes
        // is freed so its slot can be claimed again.
        if (IsSearchFinished(slot.status)) {
            if (++slot.age > kAgeLimit) {
                slot.inUse = 0;
                slot.status = 0;
                slot.age = 0;
            }
            continue;
        }
        // One sliced search at a time (the query holds its state): a slot
        // in progress keeps the job until it finishes.
        if (slot.status == 0)
            slot.status = m_query->initSlicedFindPath(slot.startRef, slot.endRef, slot.start, slot.end,
                                                      &m_filters[slot.filterIndex]);
        if (dtStatusInProgress(slot.status)) {
            int done = 0;
            // done counts the iterations actually used, which can be fewer than the budget when
            // the search ends early; the rest goes to the next slot.
            slot.status = m_query->updateSlicedFindPath(iterations, &done);
            iterations -= done;
        }
        if (dtStatusSucceed(slot.status)) {
            int count = 0;
            // The success status is replaced by finalize's status, which still counts as finished
            // whether it succeeds, partially succeeds or fails.
            slot.status = m_query->finalizeSlicedFindPath(slot.path, &count, kMaxPathPolys);
            slot.pathLength = count;
        }
        if (iterations <= 0) {
            // A search cut off mid-way goes first in the next pass; one that just finished hands
            // the first turn to the following slot, e.g. index 3 gives rotation 4.
            m_rotation = IsSearchFinished(slot.status) ? (index + 1) % kNumSlots : index;
            return kIterationsPerPass;
        }
    }
    // Iterations spent when the budget was not used up; 0 when no slot needed work.
    return kIterationsPerPass - iterations;
}

// ------------------------------------------------------------------ manager

NavigationManager::NavigationManager() {}

// The file reference is moved in; Load copies its bytes once it has loaded.
NavigationManager::NavigationManager(qmFileRef&& file) : m_file(static_cast<qmFileRef&&>(file)) {}

NavigationManager::~NavigationManager()
{
    if (NavigationPathJob* job = m_pathJob.Get()) {
        // Quit returning true means Run is going, and the mesh and query freed below must outlive
        // it, so the wait comes first; a wait that runs out goes to AbandonShutdown.
        if (job->Quit() && !job->WaitUntilDone(qmWaitLimits::GetShutdownMs()))
            qmWaitLimits::AbandonShutdown("NavigationManager::~NavigationManager", "the navigation path job");
    }
    // The job, with its own query, goes before the mesh it reads.
    m_pathJob.Reset();
    dtFreeNavMeshQuery(m_query);
    dtFreeNavMesh(m_navMesh);
    m_file.Release();
    FreeNavMeshData();
}

bool NavigationManager::Load()
{
    // Once loaded or failed the answer is fixed, so polling after a refusal never retries.
    if (m_loaded || m_failed)
        return m_loaded != 0;
    if (!m_file.IsLoaded())
        return false;
    const u32 size = m_file.GetSize();
    // An empty file still gets one byte, so a null return means only that there was no room.
    m_fileData = static_cast<u8*>(QM_ALLOC(g_engineHeap, size ? size : 1u));
    if (m_fileData) {
        std::memcpy(m_fileData, m_file.GetData(), size);
        // The mesh is built from the heap copy, which is kept until FreeNavMeshData or
        // destruction.
        m_failed = !InitNavMesh(m_fileData, size);
    } else {
        qmSystem::DebugPrint("NavigationManager::Load(ERROR) No room for the %u-byte navigation file\n", size);
        m_failed = true;
    }
    // The file reference is dropped whether or not the mesh was built.
    m_file.Release();
    if (!m_failed)
        m_loaded = 1;
    return m_loaded != 0;
}

bool NavigationManager::InitNavMesh(const u8* fileData, u32 size)
{
    QM_ASSERT_MSG(fileData != nullptr, "fileData != NULL");
    QM_ASSERT_MSG(m_navMesh == nullptr, "m_navMesh == NULL");
    // Checked again after the asserts so that builds without asserts also refuse null data or a
    // second build.
    if (!fileData || m_navMesh)
        return false;
    m_navMesh = NavigationFile::BuildMesh(fileData, size);
    if (!m_navMesh)
        return false;
    m_query = dtAllocNavMeshQuery();
    NavigationPathJob* job = QM_NEW(g_engineHeap) NavigationPathJob(m_navMesh);
    // Both queries and the job must exist before anything is kept; any failure unwinds to the
    // state before the call.
    if (!m_query || !dtStatusSucceed(m_query->init(m_navMesh, kImmediateQueryNodes)) || !job || !job->IsReady()) {
        qmSystem::DebugPrint("NavigationManager::InitNavMesh(ERROR) The mesh queries could not be made\n");
        // Wrapping the job in a reference that ends with this block disposes of it without
        // queueing it.
        qmJobRef<NavigationPathJob> drop(job);
        dtFreeNavMeshQuery(m_query);
        m_query = nullptr;
        dtFreeNavMesh(m_navMesh);
        m_navMesh = nullptr;
        return false;
    }
    m_pathJob = qmJobRef<NavigationPathJob>(job);
    qmMCP* pool = qmMCP::PeekSingleton();
    // Without a pool, or with one shutting down, the job is not queued: requests are still
    // accepted, but only RunPass advances them.
    if (pool && !pool->IsQuitting())
        pool->QueueJob(qmJobRef<qmJob>(job));
    return true;
}

void NavigationManager::FreeNavMeshData()
{
    if (m_fileData)
        QM_FREE(m_fileData);
    m_fileData = nullptr;
}

s32 NavigationManager::RequestPath(const f32* start, const f32* end, u8 filterIndex)
{
    NavigationPathJob* job = m_pathJob.Get();
    // Requests need the built mesh, and the job and immediate query exist only after InitNavMesh
    // succeeded.
    if (!job || !m_query || !start || !end)
        return kNoSlot;
    // Positions that are not finite are refused here, before they reach Detour's searches.
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(start[k]) || !std::isfinite(end[k])) {
            qmSystem::DebugPrint("NavigationManager::RequestPath(ERROR) A path end is not a finite position\n");
            return kNoSlot;
        }
    if (filterIndex >= NavigationPathJob::kNumFilters) {
        qmSystem::DebugPrint("NavigationManager::RequestPath(ERROR) Filter %u of %d\n", filterIndex,
                             static_cast<int>(NavigationPathJob::kNumFilters));
        return kNoSlot;
    }
    s32 claimed = kNoSlot;
    {
        std::lock_guard<std::mutex> lock(job->GetLock());
        // The first free slot is taken; with all 16 in use the request fails rather than waits.
        for (s32 i = 0; i < NavigationPathJob::kNumSlots; ++i)
            if (!job->GetSlot(i).inUse) {
                claimed = i;
                break;
            }
        if (claimed == kNoSlot)
            return kNoSlot;
        NavigationPathJob::Slot& slot = job->GetSlot(claimed);
        slot.inUse = 1;
        // Every field that the search or TakePath reads is reset, because a freed slot keeps its
        // old refs and path.
        slot.status = 0;
        slot.age = 0;
        slot.pathLength = 0;
        slot.startRef = 0;
        slot.endRef = 0;
        slot.filterIndex = filterIndex;
        dtVcopy(slot.start, start);
        dtVcopy(slot.end, end);
        // The game thread's query finds the polygons; the job only searches.
        const dtQueryFilter& filter = job->GetFilter(filterIndex);
        // findNearestPoly overwrites slot.start and slot.end with the nearest points on the found
        // polygons, so the search and the result use those points, not the requested positions.
        m_query->findNearestPoly(start, kPolyHalfExtents, &filter, &slot.startRef, slot.start);
        m_query->findNearestPoly(end, kPolyHalfExtents, &filter, &slot.endRef, slot.end);
        // A missing polygon finishes the slot at once with a failure that TakePath returns like
        // any other result, so no wake is needed.
        if (!slot.startRef || !slot.endRef)
            slot.status = DT_FAILURE | DT_INVALID_PARAM;
        else
            job->WakeLocked();
    }
    return claimed;
}

bool NavigationManager::TakePath(s32 index, PathResult* out)
{
    NavigationPathJob* job = m_pathJob.Get();
    if (!job || index < 0 || index >= NavigationPathJob::kNumSlots)
        return false;
    std::lock_guard<std::mutex> lock(job->GetLock());
    NavigationPathJob::Slot& slot = job->GetSlot(index);
    if (!slot.inUse || !IsSearchFinished(slot.status))
        return false;
    if (out) {
        out->status = slot.status;
        // A failure reports length 0, so the copy below copies nothing.
        out->pathLength = dtStatusSucceed(slot.status) ? slot.pathLength : 0;
        dtVcopy(out->start, slot.start);
        dtVcopy(out->end, slot.end);
        std::memcpy(out->path, slot.path, sizeof(slot.path[0]) * static_cast<size_t>(out->pathLength));
    }
    // Clearing inUse frees the slot for the next RequestPath.
    slot.inUse = 0;
    slot.status = 0;
    slot.age = 0;
    return true;
}

s32 NavigationManager::BuildStraightPath(const PathResult& result, f32* points, s32 maxPoints) const
{
    // Fewer than two points cannot hold a start and an end, and a length beyond kMaxPathPolys
    // cannot come from a slot.
    if (!m_query || !points || maxPoints < 2 || !dtStatusSucceed(result.status) || result.pathLength < 1 ||
        result.pathLength > NavigationPathJob::kMaxPathPolys)
        return 0;
    f32 end[3];
    dtVcopy(end, result.end);
    // A partial path ends at the point of its last polygon nearest the goal.
    if (dtStatusDetail(result.status, DT_PARTIAL_RESULT) &&
        dtStatusFailed(m_query->closestPointOnPoly(result.path[result.pathLength - 1], result.end, end, nullptr)))
        return 0;
    int count = 0;
    // count receives the number of corner points written, at most maxPoints.
    if (dtStatusFailed(m_query->findStraightPath(result.start, end, result.path, result.pathLength, points, nullptr,
                                                 nullptr, &count, maxPoints)))
        return 0;
    return count;
}

// ------------------------------------------------------------------ the level's manager

void NavigationManager::OpenLevel(const void* owner, const char* pakName)
{
    // Closing with the current owner always matches, so any previous level's manager is destroyed
    // whoever opens.
    CloseLevel(s_levelNavigationOwner);
    if (!pakName || !pakName[0])
        return;
    char* name = s_levelNavigationName;
    // For pak "forest" the name is "forest:forest.nav"; longer names are cut to the buffer's 160
    // bytes.
    std::snprintf(name, sizeof(s_levelNavigationName), "%s:%s.nav", pakName, pakName);
    if (!qmFileSystemJob::FileExists(name))
        return;
    qmFileRef file;
    qmFileManager::GetFile(&file, name);
    if (file.IsNull())
        return;
    s_levelNavigation = QM_NEW(g_engineHeap) NavigationManager(static_cast<qmFileRef&&>(file));
    // No owner is recorded when the manager could not be made.
    s_levelNavigationOwner = s_levelNavigation ? owner : nullptr;
    s_levelNavigationOpened = qmSystem::GetTicks();
}

bool NavigationManager::PollLevel()
{
    if (!s_levelNavigation)
        return true;
    if (s_levelNavigation->Load())
        return true;
    // A file that never arrives is waited for as long as start-up waits
    // for its packages.
    const f32 waited = qmSystem::TicksToSeconds(s_levelNavigationOpened, qmSystem::GetTicks());
    // Seconds since OpenLevel are compared with the start-up limit in milliseconds: 2.5 s waited
    // counts as 2500 ms.
    const bool late = waited * 1000.0f > static_cast<f32>(qmWaitLimits::GetStartupMs());
    if (late)
        qmSystem::DebugPrint("NavigationManager::PollLevel(ERROR) Waited %u ms for %s\n", qmWaitLimits::GetStartupMs(),
                             s_levelNavigationName);
    // A refused or late file is dropped and PollLevel still reports done, so level loading never
    // stalls on navigation.
    if (s_levelNavigation->HasFailed() || late) {
        qmSystem::DebugPrint("NavigationManager::PollLevel(ERROR) The level's navigation file is unusable, the level "
                             "goes on without navigation\n");
        QM_DELETE(s_levelNavigation);
        s_levelNavigation = nullptr;
        s_levelNavigationOwner = nullptr;
        return true;
    }
    return false;
}

NavigationManager* NavigationManager::GetLevel() { return s_levelNavigation; }

void NavigationManager::CloseLevel(const void* owner)
{
    if (!s_levelNavigation || owner != s_levelNavigationOwner)
        return;
    // The demo restarts for the next level, because its slot number belonged to this manager's
    // job.
    s_navDemo = NavDemoRequest();
    s_levelNavigationOwner = nullptr;
    // The file copy is freed before deletion; the destructor's own FreeNavMeshData then finds a
    // null pointer and frees nothing.
    s_levelNavigation->FreeNavMeshData();
    QM_DELETE(s_levelNavigation);
    s_levelNavigation = nullptr;
}

void NavigationManager::UpdateLevelDemo()
{
    NavigationManager* nav = s_levelNavigation;
    if (!nav || !nav->IsLoaded() || s_navDemo.logged)
        return;
    if (!s_navDemo.asked) {
        // From a fifth of the way along the longer side of the polygons'
        // bounds to four fifths, through their middle.
        f32 bmin[3] = {1e30f, 1e30f, 1e30f}, bmax[3] = {-1e30f, -1e30f, -1e30f};
        const dtNavMesh* mesh = nav->GetNavMesh();
        bool any = false;
        // Every vertex of every tile widens the bounds, which start inverted at plus and minus
        // 1e30 so the first vertex sets both.
        for (int i = 0; i < mesh->getMaxTiles(); ++i) {
            const dtMeshTile* tile = mesh->getTile(i);
            if (!tile || !tile->header)
                continue;
            for (int v = 0; v < tile->header->vertCount; ++v) {
                dtVmin(bmin, &tile->verts[3 * v]);
                dtVmax(bmax, &tile->verts[3 * v]);
                any = true;
            }
        }
        // Marked asked even if RequestPath below gives kNoSlot; in that case no slot is ever taken
        // and nothing is logged for this level.
        s_navDemo.asked = true;
        if (!any) {
            s_navDemo.logged = true;
            qmSystem::DebugPrint("NavigationManager: the level's mesh has no tiles, no demo path\n");
            return;
        }
        // The longer of x and z picks the axis: bounds 0 to 100 in x and 0 to 40 in z give axis x,
        // start x 20 and end x 80, with y and z at their middles.
        const int axis = (bmax[0] - bmin[0]) >= (bmax[2] - bmin[2]) ? 0 : 2;
        for (int k = 0; k < 3; ++k)
            s_navDemo.start[k] = s_navDemo.end[k] = 0.5f * (bmin[k] + bmax[k]);
        s_navDemo.start[axis] = bmin[axis] + 0.2f * (bmax[axis] - bmin[axis]);
        s_navDemo.end[axis] = bmin[axis] + 0.8f * (bmax[axis] - bmin[axis]);
        s_navDemo.slot = nav->RequestPath(s_navDemo.start, s_navDemo.end, 0);
        return;
    }
    PathResult result;
    // Until the job finishes the slot, TakePath is false and the demo waits for a later call.
    if (s_navDemo.slot == kNoSlot || !nav->TakePath(s_navDemo.slot, &result))
        return;
    s_navDemo.logged = true;
    if (!dtStatusSucceed(result.status)) {
        qmSystem::DebugPrint("NavigationManager: no path from (%.2f, %.2f, %.2f) to (%.2f, %.2f, %.2f) (status "
                             "0x%08x)\n",
                             s_navDemo.start[0], s_navDemo.start[1], s_navDemo.start[2], s_navDemo.end[0],
                             s_navDemo.end[1], s_navDemo.end[2], result.status);
        return;
    }
    // Room for kMaxPathPolys corner points of 3 floats each, matching the maxPoints passed below.
    f32 points[3 * NavigationPathJob::kMaxPathPolys];
    const s32 count = nav->BuildStraightPath(result, points, NavigationPathJob::kMaxPathPolys);
    qmSystem::DebugPrint("NavigationManager: path from (%.2f, %.2f, %.2f) to (%.2f, %.2f, %.2f): %d points\n",
                         result.start[0], result.start[1], result.start[2], result.end[0], result.end[1],
                         result.end[2], count);
}
