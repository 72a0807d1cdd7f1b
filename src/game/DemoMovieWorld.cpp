/*
 * Derives a package name from the description text's part before its first colon, requests that
 * package in Init, and counts the world ready once the package is loaded, has failed or has been
 * given up on. UpdateLoading adds up world frame time and gives up when the package fails or is
 * still not loaded after kLoadLimitSeconds. Update calls Play whenever the player reports
 * finished, unless the world gave up or has no package. Init builds the environment, the entity
 * and the player in that order, each one attached to the one before it.
 */
#include "game/DemoMovieWorld.h"

#include <cstdio>
#include <cstring>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "files/qmFileSystemJob.h"
#include "framework/qmEntity.h"
#include "framework/qmEnvironment.h"
#include "framework/qmMoviePlayer.h"
#include "memory/qmMemory.h"
#include "render/qmRenderPasses.h"

DemoMovieWorld::DemoMovieWorld(const void* description, void* unused, qmGameFlow* gameFlow)
    : qmWorld(description, unused, gameFlow),
      m_environment(nullptr),
      m_entity(nullptr),
      m_player(nullptr),
      m_package{},
      m_loadTime(0.0f),
      m_timesStarted(0),
      m_gaveUp(false)
{
    const char* movie = GetDescText();
    const char* colon = std::strchr(movie, ':');
    if (colon && colon != movie) {
        // For "media:intro" the package is "media.pak", because %.*s prints only the five
        // characters before the colon. When there is no colon, or the colon comes first, m_package
        // stays empty, and every later method reads that as no movie.
        std::snprintf(m_package, sizeof(m_package), "%.*s.pak", static_cast<int>(colon - movie), movie);
    }
}

DemoMovieWorld::~DemoMovieWorld()
{
    // The environment, its entity and the player (which holds the clip's
    // file) go before the package is let go.
    QM_DELETE(m_environment);
    m_environment = nullptr;
    m_entity = nullptr;
    m_player = nullptr;
    if (m_package[0])
        qmFileSystemJob::RequestUnloadPak(m_package);
}

void DemoMovieWorld::Init()
{
    QM_ASSERT_TEXT(m_package[0] != '\0', "DemoMovieWorld", "DemoMovieWorld::Init(ERROR) \"%s\" names no movie\n",
                   GetDescText());
    if (m_package[0])
        qmFileSystemJob::RequestLoadPak(m_package);
    m_environment = QM_NEW(g_engineHeap) qmEnvironment();
    if (!m_environment)
        return;
    AddEnvironment(m_environment);
    qmEntity* root = m_environment->GetRootEntity();
    m_entity = QM_NEW(g_engineHeap) qmEntity(root, m_environment);
    if (!m_entity)
        return;
    if (root)
        root->AddChild(m_entity);
    m_player = QM_NEW(g_engineHeap) qmMoviePlayer(m_entity);
    if (m_player)
        m_entity->AddComponent(m_player, true);
}

bool DemoMovieWorld::PackageArrived() const
{
    return m_package[0] && qmFileSystemJob::GetPackageState(m_package, false) == qmFileSystemJob::ePackageState_Loaded;
}

void DemoMovieWorld::UpdateLoading()
{
    // Time is added before the early return and is measured in world frame time, not wall clock.
    // At 0.016 s frames the 10 s limit trips on about the 626th frame.
    m_loadTime += GetFrameTime();
    if (m_gaveUp || !m_package[0])
        return;
    const qmFileSystemJob::PackageState state = qmFileSystemJob::GetPackageState(m_package, false);
    if (state == qmFileSystemJob::ePackageState_Failed) {
        // Reported by the file system job.
        m_gaveUp = true;
    } else if (state != qmFileSystemJob::ePackageState_Loaded && m_loadTime > kLoadLimitSeconds) {
        QM_ASSERT_TEXT(false, "DemoMovieWorld", "DemoMovieWorld::UpdateLoading(ERROR) %s did not load within %.0f s\n",
                       m_package, static_cast<double>(kLoadLimitSeconds));
        m_gaveUp = true;
    }
}

bool DemoMovieWorld::IsReady()
{
    // With no package, or after giving up, the world reports ready at once, so loading never waits
    // on a movie that will not come.
    return m_gaveUp || !m_package[0] || PackageArrived();
}

void DemoMovieWorld::Update()
{
    if (m_player && !m_gaveUp && m_package[0] && m_player->IsFinished()) {
        m_player->Play(GetDescText(), qmRenderPasses::GetPass(qmRenderPasses::kPass_Menu));
        // This counts calls to Play, including one the player refused.
        ++m_timesStarted;
        // A movie that was refused (reported by the player) is not retried.
        m_gaveUp = m_player->IsFinished();
    }
    qmWorld::Update();
}
