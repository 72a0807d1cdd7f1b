// qmScaleformMovie: one Flash movie, drawn full screen in a render pass. A
// component whose own update does nothing: the manager (qmScaleformManager)
// runs its queued calls and advances it once a frame. Calls into the movie
// are queued with a copy of their arguments and run in order at the next
// tick; calls the movie makes to the game (its external interface) are
// handed to the movie's listener as they arrive.
//
// Game thread only.
#pragma once

#include <string>
#include <vector>

#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "gfx/GfxMovie.h"

class qmRenderPass;

class qmScaleformMovie : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)
public:
    // (user, movie, method name, arguments, argument count).
    typedef void (*ExternalListener)(void* user, qmScaleformMovie* movie, const char* method,
                                     const gfx::Value* args, u32 count);

    // Takes the player's movie (owned from here on).
    qmScaleformMovie(gfx::Movie* movie, qmRenderPass* pass);
    // Leaves the manager's list and frees the player's movie.
    ~qmScaleformMovie() override;

    // Queues a call of the movie's method with a copy of the arguments.
    void Invoke(const char* method, const gfx::Value* args, u32 count);
    // Sets or clears the visible bit and records the time of the change.
    void SetVisible(bool visible);
    bool IsVisible() const { return m_visible != 0; }
    u64 GetVisibleChangeTicks() const { return m_visibleChangeTicks; }
    void SetPaused(bool paused);
    bool IsPaused() const { return m_paused != 0; }

    void SetExternalListener(ExternalListener listener, void* user);

    // The manager's tick: the queued calls in order, then (unless paused)
    // the movie advances by the seconds.
    void Tick(f32 seconds);

    u32 GetPendingInvokeCount() const { return static_cast<u32>(m_pending.size()); }
    qmRenderPass* GetRenderPass() const { return m_pass; }
    gfx::Movie* GetMovie() const { return m_movie; }

private:
    struct PendingInvoke {
        std::string method;
        std::vector<gfx::Value> args;
    };
    static void OnExternal(void* user, gfx::Movie& movie, const char* method, const gfx::Value* args,
                           unsigned count);

    gfx::Movie* m_movie;
    qmRenderPass* m_pass;
    std::vector<PendingInvoke> m_pending;
    ExternalListener m_listener;
    void* m_listenerUser;
    u64 m_visibleChangeTicks;
    u8 m_visible;
    u8 m_paused;
};
