/*
 * Plays one Flash movie as a world. Init turns the asset name into a package name and requests
 * that package. Each Update polls the package, creates and starts the movie once it has loaded,
 * reads skip and end input from the controllers, and ticks the Scaleform manager. Any error, the
 * end callback or the end input sets m_bEnded, after which End asks the game flow, once, for the
 * current state's follow-up state. The destructor deletes the movie and unloads the package only
 * if this world requested it.
 */
#include "framework/qmFlashWorld.h"

#include <cstdio>
#include <cstring>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "files/qmFileSystemJob.h"
#include "flash/qmScaleformManager.h"
#include "flash/qmScaleformMovie.h"
#include "gfx/GfxMovie.h"
#include "framework/private/qmEngineWorldInput.h"
#include "framework/qmGameFlow.h"
#include "memory/qmMemory.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderPasses.h"
#include "win32/Keys.h"

qmFlashWorld::qmFlashWorld(const void* description, void* unused, qmGameFlow* gameFlow)
    : qmWorld(description, unused, gameFlow), m_pOwner(gameFlow), m_clearColour(kClearColour), m_bStarted(0),
      m_bEnded(0), m_bEndRequested(0), m_bPackageRequested(0), m_pMovie(nullptr)
{
    // The name starts empty, so the destructor's package checks never see uninitialised bytes when
    // Init failed before copying a name.
    std::memset(m_packageName, 0, sizeof(m_packageName));
}

qmFlashWorld::~qmFlashWorld()
{
    QM_DELETE(m_pMovie);
    m_pMovie = nullptr;
    // The unload happens only when this world both requested the package and the package is
    // loaded, so a failed request or load causes no unload.
    if (m_bPackageRequested && qmFileSystemJob::IsPackageLoaded(m_packageName))
        qmFileSystemJob::RequestUnloadPak(m_packageName);
    qmRenderPasses::ResetOpaqueClear();
}

// Falls back to the singleton when the world was built without a game flow.
qmGameFlow& qmFlashWorld::Flow() const { return m_pOwner ? *m_pOwner : qmGameFlow::GetInstance(); }

void qmFlashWorld::Init()
{
    if (qmRenderPass* opaque = qmRenderPasses::GetPass(qmRenderPasses::kPass_Opaque))
        opaque->SetClear(true, m_clearColour);
    m_bStarted = 0;
    // The package: the asset name up to its ':' with ".pak" appended.
    const char* asset = GetDescText();
    const char* colon = std::strchr(asset, ':');
    // Example: "intro:intro" gives a stem of 5 and so "intro.pak"; a name with no colon is used
    // whole.
    const size_t stem = colon ? static_cast<size_t>(colon - asset) : std::strlen(asset);
    // The 5 counts ".pak" and its terminator, so the longest stem that fits is
    // sizeof(m_packageName) - 5.
    if (stem == 0 || stem + 5 > sizeof(m_packageName)) {
        qmSystem::DebugPrint("qmFlashWorld::Init(ERROR) The asset name \"%s\" names no package.\n", asset);
        m_bEnded = 1;
        return;
    }
    std::memcpy(m_packageName, asset, stem);
    std::memcpy(m_packageName + stem, ".pak", 5);
    // A refused request ends the world right away; Update then skips the movie and goes straight
    // to End.
    m_bPackageRequested = qmFileSystemJob::RequestLoadPak(m_packageName, 0) ? 1 : 0;
    if (!m_bPackageRequested)
        m_bEnded = 1;
}

bool qmFlashWorld::IsPackageReady()
{
    // Only Loaded and Failed are final; any other state means "still loading", and Update asks
    // again next frame.
    switch (qmFileSystemJob::GetPackageState(m_packageName, true)) {
    case qmFileSystemJob::ePackageState_Loaded:
        return true;
    case qmFileSystemJob::ePackageState_Failed:
        qmSystem::DebugPrint("qmFlashWorld::Update(ERROR) The package \"%s\" did not load; skipping the movie.\n",
                             m_packageName);
        m_bEnded = 1;
        return false;
    default:
        return false;
    }
}

void qmFlashWorld::OnMovieCall(void* user, qmScaleformMovie*, const char* method, const gfx::Value*, u32)
{
    qmFlashWorld* self = static_cast<qmFlashWorld*>(user);
    // user is the world registered with SetExternalListener in StartMovie; calls of any other
    // method are ignored.
    if (method && std::strcmp(method, kEndCallback) == 0)
        self->m_bEnded = 1;
}

void qmFlashWorld::StartMovie()
{
    char fileName[qmWorld::kDescPartSize + 8];
    // The full asset name is used, so "intro:intro" opens "intro:intro.gfx"; snprintf truncates a
    // name too long for the buffer.
    std::snprintf(fileName, sizeof(fileName), "%s.gfx", GetDescText());
    m_pMovie = qmScaleformManager::CreateMovie(fileName, qmRenderPasses::GetPass(qmRenderPasses::kPass_Menu));
    QM_ASSERT_TEXT(m_pMovie != nullptr, "m_pMovie");
    // Started is set before the null check so that a failed creation is not retried each frame.
    m_bStarted = 1;
    if (!m_pMovie) {
        m_bEnded = 1;
        return;
    }
    m_pMovie->SetExternalListener(&qmFlashWorld::OnMovieCall, this);
    const gfx::Value start = gfx::Value::Int(3);
    m_pMovie->Invoke("startCinematic", &start, 1);
    m_pMovie->SetVisible(true);
}

void qmFlashWorld::HandleInput()
{
    qmEngineWorldInput::UpdateTweakChord();
    // Every connected pad is read, so input on any of them acts, and a skip pressed on two pads
    // skips two frames.
    for (u32 pad = 0; pad < qmInput::kControllerCount; ++pad) {
        const qmController* controller = qmEngineWorldInput::GetController(pad);
        if (!controller || !controller->IsConnected())
            continue;
        // The keyboard (on pad 0's controller) stands in for the buttons.
        const bool skip = controller->GetButtonPressed(QMBUTTON_CROSS) > 0.0f || controller->IsKeyPressed(VK_SPACE);
        const bool end = controller->GetButtonPressed(QMBUTTON_START) > 0.0f ||
                         controller->IsKeyPressed(VK_ESCAPE) || controller->IsKeyPressed(VK_RETURN);
        if (skip && m_pMovie)
            m_pMovie->Invoke("skipCurrentFrame", nullptr, 0);
        if (end)
            m_bEnded = 1;
    }
}

void qmFlashWorld::End()
{
    // Once a request has been made, End does nothing more, even when that request was refused for
    // lack of a follow-up state.
    if (m_bEndRequested)
        return;
    qmGameFlow& flow = Flow();
    // While the flow is busy, End returns without setting the flag, so the request is retried on
    // the next Update.
    if (flow.IsTransitioning() || flow.HasNextState())
        return;
    m_bEndRequested = 1;
    const s32 next = flow.GetGameStateRecord(flow.GetCurrentGameState()).m_nextState;
    if (next < 0) {
        qmSystem::DebugPrint("qmFlashWorld::Update(ERROR) The movie's state has no follow-up state.\n");
        return;
    }
    flow.ChangeGameStateWithFade(next);
}

void qmFlashWorld::Update()
{
    qmWorld::Update();
    if (!m_bEnded && !m_bStarted && m_bPackageRequested && IsPackageReady())
        StartMovie();
    if (m_bStarted && !m_bEnded)
        HandleInput();
    // The movies advance here, once a frame, while a movie world is up.
    qmScaleformManager::Tick(GetFrameTime());
    // End runs every frame while ended, and the guards inside it keep it to a single request.
    if (m_bEnded)
        End();
}
