/*
 * Holds one shared sound state in a file-static struct. Start plays the music loop on scene 3 and
 * attaches a sound component to the given entity. Update plays the chime from that component every
 * kChimePeriod seconds, and Stop ends the music and forgets the component. Start is ignored while
 * running, so it needs a Stop before it can start again.
 */
#include "game/DemoSounds.h"

#include "base/qmSystem.h"
#include "framework/frSfxComponent.h"
#include "framework/qmEntity.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "sound/qmSfxEvent.h"
#include "sound/qmSfxManager.h"
#include "sound/qmSfxScene.h"
#include "sound/qmSoundNames.h"

namespace {

constexpr u32 kWorldScene = 0;
constexpr u32 kMusicScene = 3;
constexpr f32 kChimePeriod = 4.0f;

struct Sounds {
    qmSfxEventHandle music;
    frSfxComponent* emitter = nullptr;
    f32 untilChime = 1.0f;
    bool running = false;
};
Sounds s_sounds;

}  // namespace

namespace DemoSounds {

void Start(qmEntity* emitter)
{
    if (s_sounds.running)
        return;
    s_sounds.running = true;
    // The first chime sounds 1 s after Start, and later ones every 4 s.
    s_sounds.untilChime = 1.0f;
    qmSfxScene* music = qmSfxManager::GetInstance().GetScene(kMusicScene);
    const s32 loop = GetSoundIdByName("MUSIC_DemoLoop");
    if (music && loop >= 0)
        s_sounds.music = music->PlayEvent(loop);
    if (emitter) {
        s_sounds.emitter = QM_NEW(g_engineHeap) frSfxComponent(emitter);
        // If the entity refuses the component, it is deleted and no chime sounds.
        if (s_sounds.emitter && !emitter->AddComponent(s_sounds.emitter, true)) {
            QM_DELETE(s_sounds.emitter);
            s_sounds.emitter = nullptr;
        }
    }
    qmSystem::DebugPrint("DemoSounds: %s, %s\n", s_sounds.music ? "the music loop plays" : "no music",
                         s_sounds.emitter ? "a chime sounds from the platform" : "no positional sound");
}

void Update(f32 seconds)
{
    if (!s_sounds.running || !s_sounds.emitter)
        return;
    s_sounds.untilChime -= seconds;
    if (s_sounds.untilChime > 0.0f)
        return;
    s_sounds.untilChime = kChimePeriod;
    const s32 chime = GetSoundIdByName("EFFECTS_DemoChime");
    if (chime >= 0 && qmSfxManager::GetInstance().GetScene(kWorldScene))
        s_sounds.emitter->Play(chime, -1, kWorldScene, -1.0f);
}

void Stop()
{
    if (s_sounds.music)
        s_sounds.music->Stop(false);
    s_sounds.music.Reset();
    // The component is not deleted here: it stays on its entity and is only forgotten.
    s_sounds.emitter = nullptr;
    s_sounds.running = false;
}

}  // namespace DemoSounds
