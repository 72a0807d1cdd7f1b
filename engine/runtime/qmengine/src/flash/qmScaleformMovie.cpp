/*
 * Wraps one player movie. The constructor hooks the movie's external interface and lists the movie
 * with the manager, and the destructor unlists it and frees the player movie. Invoke only queues
 * calls, and Tick runs them and then advances the movie.
 */
#include "flash/qmScaleformMovie.h"

#include <utility>

#include "base/qmSystem.h"
#include "flash/qmScaleformManager.h"

qmScaleformMovie::qmScaleformMovie(gfx::Movie* movie, qmRenderPass* pass)
    : m_movie(movie), m_pass(pass), m_listener(nullptr), m_listenerUser(nullptr),
      m_visibleChangeTicks(0), m_visible(0), m_paused(0)
{
    // Passes this as the user pointer, so the static OnExternal can find the wrapper for each
    // call.
    if (m_movie)
        m_movie->SetExternalInterface(&qmScaleformMovie::OnExternal, this);
    qmScaleformManager::AddMovie(this);
}

qmScaleformMovie::~qmScaleformMovie()
{
    qmScaleformManager::RemoveMovie(this);
    delete m_movie;
}

void qmScaleformMovie::Invoke(const char* method, const gfx::Value* args, u32 count)
{
    // A count of 0 with null arguments is allowed: the copy below is then the empty range.
    if (!method || (count > 0 && !args)) {
        qmSystem::DebugPrint("qmScaleformMovie::Invoke(ERROR) no method or no arguments.\n");
        return;
    }
    PendingInvoke call;
    call.method = method;
    call.args.assign(args, args + count);
    m_pending.push_back(std::move(call));
}

void qmScaleformMovie::SetVisible(bool visible)
{
    m_visible = visible ? 1 : 0;
    // The time is recorded on every call, even when visibility does not change.
    m_visibleChangeTicks = qmSystem::GetTicks();
    if (m_movie)
        m_movie->SetVisible(visible);
}

void qmScaleformMovie::SetPaused(bool paused)
{
    m_paused = paused ? 1 : 0;
    if (m_movie)
        m_movie->SetPaused(paused);
}

void qmScaleformMovie::SetExternalListener(ExternalListener listener, void* user)
{
    m_listener = listener;
    m_listenerUser = user;
}

void qmScaleformMovie::OnExternal(void* user, gfx::Movie&, const char* method, const gfx::Value* args,
                                  unsigned count)
{
    qmScaleformMovie* self = static_cast<qmScaleformMovie*>(user);
    // With no listener set, the movie's external calls are dropped.
    if (self->m_listener)
        self->m_listener(self->m_listenerUser, self, method, args, count);
}

void qmScaleformMovie::Tick(f32 seconds)
{
    if (!m_movie)
        return;
    // Calls queued while these run wait for the next tick.
    std::vector<PendingInvoke> calls;
    // The swap empties m_pending before any call runs. A call queued from inside a movie call
    // therefore lands in the fresh queue and waits for the next tick instead of growing the list
    // being iterated.
    calls.swap(m_pending);
    for (const PendingInvoke& call : calls)
        m_movie->Invoke(call.method.c_str(), call.args.data(), static_cast<unsigned>(call.args.size()));
    if (!m_paused)
        m_movie->Advance(seconds);
}
