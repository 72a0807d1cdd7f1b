/*
 * Decides whether the calling thread may release a GPU resource by comparing its id with the
 * render thread's and the release-list helper thread's. When neither thread is registered, every
 * caller passes.
 */
#include "render/private/qmRenderThreadCheck.h"

#include "base/qmSystem.h"
#include "render/qmRenderManager.h"
#include "render/qmRenderManagerHelper.h"

bool qmRenderThreadCheck::IsRenderOrReleaseThread()
{
    const u64 render = qmRenderManager::GetThreadId();
    const u64 release = qmRenderManagerHelper::GetThreadId();
    if (render == qmRenderManager::kNoThread && release == qmRenderManager::kNoThread)
        return true;
    const u64 self = qmSystem::GetCurrentThreadId();
    return self == render || self == release;
}

bool qmRenderThreadCheck::IsReleaseThread()
{
    const u64 render = qmRenderManager::GetThreadId();
    const u64 release = qmRenderManagerHelper::GetThreadId();
    const u64 self = qmSystem::GetCurrentThreadId();
    // A registered release-list thread takes precedence; the render thread is accepted only while
    // no release thread is registered.
    if (release != qmRenderManager::kNoThread)
        return self == release;
    if (render != qmRenderManager::kNoThread)
        return self == render;
    return true;
}
