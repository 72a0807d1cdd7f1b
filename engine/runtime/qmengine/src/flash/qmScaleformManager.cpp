/*
 * Keeps one list of live movies, loads movie files into the player, and pauses, resumes or ticks
 * every listed movie. Movies join and leave the list themselves through AddMovie and RemoveMovie,
 * so the list holds exactly the movies not yet deleted. CreateMovie refuses while the resetting
 * flag is set. Tick walks a snapshot of the list and checks each movie is still listed, because
 * running a movie can delete movies.
 */
#include "flash/qmScaleformManager.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "files/qmFileSystemJob.h"
#include "files/qmManagedFile.h"
#include "flash/qmScaleformMovie.h"
#include "gfx/GfxMovie.h"
#include "memory/qmMemory.h"

namespace {

// A function-local static, so the list exists on first use no matter which static initialiser
// calls in first.
std::vector<qmScaleformMovie*>& Movies()
{
    static std::vector<qmScaleformMovie*> s_movies;
    return s_movies;
}

bool s_resetting = false;

void PrintMovieLog(void*, const char* text) { qmSystem::DebugPrint("%s", text); }

}  // namespace

qmScaleformMovie* qmScaleformManager::CreateMovie(const char* fileName, qmRenderPass* pass)
{
    if (s_resetting) {
        qmSystem::DebugPrint("[SCALEFORM] Attempted to create scaleform movie while resetting the manager.\n");
        return nullptr;
    }
    if (!fileName || !*fileName) {
        qmSystem::DebugPrint("Loading movie failed: %s\n", "(no name)");
        return nullptr;
    }
    qmManagedFile* file = qmFileSystemJob::FindFile(fileName);
    if (!file) {
        qmSystem::DebugPrint("Loading movie failed: %s\n", fileName);
        return nullptr;
    }
    std::string error;
    gfx::Movie* movie = gfx::Movie::Create(fileName, file->GetData(), file->GetSize(), &error, &PrintMovieLog, nullptr);
    // The file reference is dropped as soon as Create returns, on success and on failure alike, so
    // no return path keeps it.
    qmFileSystemJob::ReleaseReference(file);
    if (!movie) {
        qmSystem::DebugPrint("Loading movie failed: %s\n", fileName);
        qmSystem::DebugPrint("qmScaleformManager::CreateMovie(ERROR) %s: %s\n", fileName, error.c_str());
        return nullptr;
    }
    return QM_NEW(g_engineHeap) qmScaleformMovie(movie, pass);
}

void qmScaleformManager::PauseAll()
{
    for (qmScaleformMovie* movie : Movies())
        movie->SetPaused(true);
}

void qmScaleformManager::ResumeAll()
{
    for (qmScaleformMovie* movie : Movies())
        movie->SetPaused(false);
}

void qmScaleformManager::Tick(f32 seconds)
{
    // A movie's listener may delete movies: tick a copy of the list, each
    // movie only while it is still listed.
    const std::vector<qmScaleformMovie*> movies = Movies();
    for (qmScaleformMovie* movie : movies) {
        const std::vector<qmScaleformMovie*>& live = Movies();
        // A movie deleted by an earlier movie's listener is no longer listed and is skipped. The
        // search is linear, so a tick costs n² comparisons for n movies.
        if (std::find(live.begin(), live.end(), movie) != live.end())
            movie->Tick(seconds);
    }
}

u32 qmScaleformManager::GetMovieCount() { return static_cast<u32>(Movies().size()); }

qmScaleformMovie* qmScaleformManager::GetMovie(u32 index)
{
    // An index past the end gives null instead of reading outside the list.
    return index < Movies().size() ? Movies()[index] : nullptr;
}

void qmScaleformManager::SetResetting(bool resetting) { s_resetting = resetting; }

void qmScaleformManager::AddMovie(qmScaleformMovie* movie)
{
    // Null is ignored. Adding the same pointer twice lists it twice, and RemoveMovie then erases
    // both entries.
    if (movie)
        Movies().push_back(movie);
}

void qmScaleformManager::RemoveMovie(qmScaleformMovie* movie)
{
    std::vector<qmScaleformMovie*>& movies = Movies();
    // Erase-remove drops every entry equal to movie. A pointer that is not listed leaves the list
    // unchanged.
    movies.erase(std::remove(movies.begin(), movies.end(), movie), movies.end());
}
