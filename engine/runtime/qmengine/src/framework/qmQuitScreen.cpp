/*
 * Runs the quit world. Each Update decides whether to quit. Once it does, it logs, sets m_bQuit
 * and calls the quit handler, which by default asks the job pool singleton to quit; later updates
 * return at once.
 */
#include "framework/qmQuitScreen.h"

#include "base/qmLog.h"
#include "base/qmSystem.h"
#include "jobs/qmMCP.h"
#include "profile/qmProfileManager.h"

namespace {

bool QuitPool()
{
    qmMCP* pool = qmMCP::PeekSingleton();
    if (!pool)
        return false;
    if (!pool->IsQuitting())
        pool->Quit();
    return true;
}

qmQuitScreen::QuitHandler s_quitHandler = &QuitPool;

bool IsPoolQuitting()
{
    const qmMCP* pool = qmMCP::PeekSingleton();
    return pool && pool->IsQuitting();
}

}  // namespace

qmQuitScreen::qmQuitScreen(const void* description, void* unused, qmGameFlow* gameFlow)
    : qmWorld(description, unused, gameFlow), m_creationTicks(qmSystem::GetTicks()), m_bQuit(0)
{
}

qmQuitScreen::~qmQuitScreen() = default;

bool qmQuitScreen::ShouldQuit(bool profileBusy, f32 secondsSinceCreation)
{
    // Example: a save still running after 3 seconds keeps the screen waiting; once the profile is
    // idle, or 5 seconds have passed, it quits.
    return !profileBusy || secondsSinceCreation >= kProfileWaitSeconds;
}

void qmQuitScreen::Update()
{
    // Nothing more is done once this screen has quit, or when the pool is already quitting for
    // another reason.
    if (m_bQuit || IsPoolQuitting())
        return;
    const f32 seconds = qmSystem::TicksToSeconds(m_creationTicks, qmSystem::GetTicks());
    if (!ShouldQuit(qmProfileManager::IsBusy(), seconds))
        return;
    qmLog("qmQuitScreen::Quit\n");
    m_bQuit = 1;
    if (!s_quitHandler || !s_quitHandler())
        qmSystem::DebugPrint("qmQuitScreen::Update(ERROR) There is no job pool to quit.\n");
}

// A null handler restores the default that quits the pool.
void qmQuitScreen::SetQuitHandler(QuitHandler handler) { s_quitHandler = handler ? handler : &QuitPool; }
