// qmScaleformManager: the engine's Flash movies. CreateMovie loads a movie
// file from a mounted package into the platform's movie player and keeps the
// movie in its list until the movie is deleted; Tick (once a frame) runs
// every movie's queued calls and advances the unpaused ones.
//
// A movie file is a Lua script (platform/gfx); its errors are printed with
// qmSystem::DebugPrint and never stop the game.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"

class qmRenderPass;
class qmScaleformMovie;

class qmScaleformManager {
public:
    // The movie of the file (a package file name such as "intro:intro.gfx")
    // drawn in the pass, or null: "Loading movie failed: %s\n" for a file
    // that is not loaded or whose script does not load, and the refusal
    // while the manager resets. The movie comes from the engine heap: delete
    // it with QM_DELETE.
    static qmScaleformMovie* CreateMovie(const char* fileName, qmRenderPass* pass);
    // Sets / clears the paused bit of every movie.
    static void PauseAll();
    static void ResumeAll();
    // Once a frame, paused or not: each movie's queued calls, then the
    // unpaused movies advance by the seconds.
    static void Tick(f32 seconds);

    static u32 GetMovieCount();
    static qmScaleformMovie* GetMovie(u32 index);
    // While set, CreateMovie refuses (the renderer is being reset).
    static void SetResetting(bool resetting);

    // The movie list (the movies add and remove themselves).
    static void AddMovie(qmScaleformMovie* movie);
    static void RemoveMovie(qmScaleformMovie* movie);
};
