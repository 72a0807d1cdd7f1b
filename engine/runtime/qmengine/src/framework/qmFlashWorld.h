// qmFlashWorld: plays one Flash movie full screen (world type 0: the
// cinematics). The state's asset name ("intro:intro") names the package
// ("intro.pak", requested at Init) and the movie file in it ("intro:intro.gfx").
// Once the package is mounted the movie is made in the "Menu" pass, told
// startCinematic(3) and shown.
//
// While it plays: Cross (or Space) on any connected controller skips one
// frame of the movie (skipCurrentFrame); Start (or Escape / Return) on any
// controller ends it; the movie ends itself by calling external("onMovieEnd").
// An ended movie changes, with fades, to the state the current state's
// record names as its follow-up. A package that fails to load or a movie
// that cannot be made is reported and ends the world the same way.
#pragma once

#include "base/qmTypes.h"
#include "framework/qmWorld.h"

class qmScaleformMovie;
namespace gfx {
struct Value;
}

class qmFlashWorld : public qmWorld {
public:
    static constexpr u32 kClearColour = 0xFF191919u;
    static constexpr u32 kPackageNameSize = 64;
    // The movie's call that ends it.
    static constexpr const char* kEndCallback = "onMovieEnd";

    qmFlashWorld(const void* description, void* unused, qmGameFlow* gameFlow);
    // Deletes the movie, asks for the package's unload when it is mounted and
    // restores the "Opaque" pass's default clear.
    ~qmFlashWorld() override;

    // "Opaque" clears to 0xFF191919; the package is requested.
    void Init() override;
    void Update() override;

    const char* GetPackageName() const { return m_packageName; }
    bool IsStarted() const { return m_bStarted != 0; }
    bool IsEnded() const { return m_bEnded != 0; }
    qmScaleformMovie* GetMovie() const { return m_pMovie; }

private:
    static void OnMovieCall(void* user, qmScaleformMovie* movie, const char* method, const gfx::Value* args,
                            u32 count);
    bool IsPackageReady();
    void StartMovie();
    void HandleInput();
    // Changes to the follow-up state once (reported when there is none).
    void End();
    qmGameFlow& Flow() const;

    qmGameFlow* m_pOwner;
    u32 m_clearColour;
    char m_packageName[kPackageNameSize];
    u8 m_bStarted;
    u8 m_bEnded;
    u8 m_bEndRequested;
    u8 m_bPackageRequested;
    qmScaleformMovie* m_pMovie;
};
