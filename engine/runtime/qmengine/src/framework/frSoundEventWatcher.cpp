/*
 * A component that turns animation data into play and stop calls on the owner's frSfxComponent.
 * Update picks one of two paths. With a mesh, it follows the mesh part's property tracks;
 * otherwise, with an anim instance, it reads cue properties whenever the frame changes. Both paths
 * end in PlayCue, which maps a cue name to a sound id. The mesh path rebuilds its table of play
 * and stop tracks when the current animation changes, and it remembers each track's last cue so
 * that a held cue fires once.
 */
#include "framework/frSoundEventWatcher.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/qmAssert.h"
#include "base/qmHash.h"
#include "framework/frEntity.h"
#include "framework/frSfxComponent.h"
#include "render/qmAnim.h"
#include "render/qmAnimInstance.h"
#include "render/qmAnimMesh.h"
#include "render/qmMeshManager.h"
#include "sound/qmSoundNames.h"

namespace {

// A cue key counts only as a text property (any other type is not found).
const char* AnimInstanceCueLookup(void* user, u32 keyHash)
{
    const qmAnimInstance* anim = static_cast<const qmAnimInstance*>(user);
    return anim->FindProperty(keyHash).GetText();
}

const char* MeshPartTrackText(void* user, const qmMeshPropertyTrack* track)
{
    const char* text = static_cast<const qmAnimMeshPart*>(user)->GetStringAtAnimTime(track);
    // An empty string counts as no cue.
    return text && *text ? text : nullptr;
}

u32 KeyHash(const char* key) { return qmHash(key, std::strlen(key), QM_NAME_HASH_SEED); }

bool IsFootstep(const char* name) { return std::strstr(name, "_FS") || std::strstr(name, "FOOTSTEP"); }

}  // namespace

frSoundEventWatcher::frSoundEventWatcher(frEntity* owner) : qmComponent(owner) { Init(owner, nullptr); }

frSoundEventWatcher::frSoundEventWatcher(frEntity* owner, qmAnimInstance* anim) : qmComponent(owner)
{
    Init(owner, anim);
}

void frSoundEventWatcher::Init(frEntity* owner, qmAnimInstance* anim)
{
    m_pOwner = owner;
    m_pAnim = anim;
    m_pMesh = nullptr;
    m_pTrackPrefix = "sfx";
    m_lastFrame = 0;
    m_lastSequence = 0;
    // -1 differs from any non-negative animation index, so the first UpdateMesh rebuilds the
    // table.
    m_lastAnimation = -1;
    m_lastLoopCount = 0;
    ClearTable();
    // Without an sfx component, Update returns at once until a Watch call supplies one.
    m_pSfxComponent = owner ? qmGetComponent<frSfxComponent>(owner) : nullptr;
}

void frSoundEventWatcher::ClearTable()
{
    for (Sound& sound : m_sounds)
        sound = Sound{nullptr, nullptr, false, 0};
    m_iCurrentSfxCount = 0;
}

void frSoundEventWatcher::WatchAnimInstance(qmAnimInstance* anim, frSfxComponent* sfx)
{
    QM_ASSERT(anim && sfx);
    m_pAnim = anim;
    m_pSfxComponent = sfx;
}

void frSoundEventWatcher::WatchAnimMesh(qmAnimMesh* mesh, frSfxComponent* sfx)
{
    QM_ASSERT(sfx);
    m_pMesh = mesh;
    m_pSfxComponent = sfx;
    // Clearing this makes the next update rebuild the table for the new mesh.
    m_lastAnimation = -1;
}

void frSoundEventWatcher::Update(f32 seconds)
{
    (void)seconds;
    QM_ASSERT(m_pSfxComponent);
    if (!m_pSfxComponent)
        return;
    // When both are set, the mesh path wins.
    if (m_pMesh)
        UpdateMesh();
    else if (m_pAnim)
        Update2D();
}

// ---------------------------------------------------------------- 2D path

u32 frSoundEventWatcher::CollectPassCues(const char* pass, CueLookup lookup, void* user, const char** out)
{
    u32 found = 0;
    char key[32];
    // A negative number tries the bare pass name; any other tries the pass name followed by the
    // number. A found key still returns true once the output is full, but is not stored.
    auto tryKey = [&](s32 number) -> bool {
        if (number < 0)
            std::snprintf(key, sizeof(key), "%s", pass);
        else
            std::snprintf(key, sizeof(key), "%s%d", pass, number);
        const char* text = lookup(user, KeyHash(key));
        if (!text)
            return false;
        if (found < kMaxKeysPerPass)
            out[found++] = text;
        return true;
    };
    // With playSfx, playSfx1 and playSfx2 present and playSfx3 absent, the search collects three
    // cues and stops. Number 1 may be missing only when the bare name exists; a key after any
    // other gap is never reached.
    const bool alone = tryKey(-1);
    bool previous = tryKey(1);
    bool tryNext = previous || alone;
    for (s32 number = 2; tryNext && found < kMaxKeysPerPass; ++number) {
        previous = tryKey(number);
        tryNext = previous;
    }
    return found;
}

void frSoundEventWatcher::PlayCue(const char* name, bool play, bool footstepCheck)
{
    // Names with no sound id are ignored.
    const s32 id = GetSoundIdByName(name);
    if (id == -1 || !m_pSfxComponent)
        return;
    if (!play) {
        m_pSfxComponent->Stop(id, false);
        return;
    }
    // The owner may take over a footstep cue; when HandleFootstep returns true, no sound plays.
    if (footstepCheck && IsFootstep(name) && m_pOwner && m_pOwner->HandleFootstep(name))
        return;
    m_pSfxComponent->Play(id, -1, 0, -1.0f);
}

void frSoundEventWatcher::RunFrameCues(CueLookup lookup, void* user)
{
    static const char* const kPasses[2] = {"playSfx", "stopSfx"};
    // Within one frame, all plays are issued before any stops.
    for (u32 pass = 0; pass < 2; ++pass) {
        const char* cues[kMaxKeysPerPass];
        const u32 count = CollectPassCues(kPasses[pass], lookup, user, cues);
        for (u32 i = 0; i < count; ++i)
            PlayCue(cues[i], pass == 0, true);
    }
}

void frSoundEventWatcher::Update2D()
{
    const qmAnimSeq& sequence = m_pAnim->GetSequence();
    // Forgetting the last frame and sequence lets the first frame of the next sequence fire.
    if (!sequence.HasSeq()) {
        m_lastFrame = 0;
        m_lastSequence = 0;
        return;
    }
    const u32 frame = m_pAnim->GetFrameIndex();
    const u32 sequenceHash = m_pAnim->GetSequenceNameHash();
    // A frame fires its cues once, however many updates it lasts.
    if (frame == m_lastFrame && sequenceHash == m_lastSequence)
        return;
    m_lastFrame = frame;
    m_lastSequence = sequenceHash;
    RunFrameCues(&AnimInstanceCueLookup, m_pAnim);
}

// ---------------------------------------------------------------- mesh path

void frSoundEventWatcher::BuildSoundTable(const qmMeshPropertyTrack* tracks, u32 count)
{
    ClearTable();
    for (u32 i = 0; tracks && i < count; ++i) {
        const qmMeshPropertyTrack& track = tracks[i];
        const char* name = track.m_name ? track.m_name : "";
        // A name containing both "play" and "stop" counts as a play track.
        const bool play = std::strstr(name, "play") != nullptr;
        const bool stop = !play && std::strstr(name, "stop") != nullptr;
        if (play || stop) {
            if (!(m_iCurrentSfxCount < kMaxSounds)) {
                QM_ASSERT_MSG(m_iCurrentSfxCount < kMaxSounds, "Too many sound effects for this node");
                continue;
            }
            m_sounds[m_iCurrentSfxCount++] = Sound{nullptr, &track, play, 0};
        } else if (std::strstr(name, "Once")) {
            // "<7 characters><number>": the number counts sounds from 1.
            if (std::strlen(name) <= 7)
                continue;
            // For "sfxOnce2", parsing starts at "2", which marks sound index 1. The number is
            // checked against sounds already in the table, so a "Once" track only applies to play
            // or stop tracks listed before it.
            const long number = std::strtol(name + 7, nullptr, 10);
            if (number < 1 || static_cast<u32>(number) > m_iCurrentSfxCount || track.m_numKeys == 0)
                continue;
            // The value at the last key becomes the sound's once flag.
            const u32 at = static_cast<u32>(track.m_numKeys) - 1;
            m_sounds[number - 1].m_once = (track.m_values && at < track.m_valueBytes) ? track.m_values[at] : 0;
        }
    }
}

void frSoundEventWatcher::RunSoundTable(s32 loopCount, TrackText currentText, void* user)
{
    // A new loop clears the remembered cues so that each loop fires its cues again.
    if (loopCount != m_lastLoopCount) {
        m_lastLoopCount = loopCount;
        for (u32 i = 0; i < m_iCurrentSfxCount; ++i)
            m_sounds[i].m_lastCue = nullptr;
    }
    for (u32 i = 0; i < m_iCurrentSfxCount; ++i) {
        Sound& sound = m_sounds[i];
        const char* text = currentText(user, sound.m_track);
        // A sound with the once flag fires only while the loop count is 0.
        if (!text || text == sound.m_lastCue || (sound.m_once != 0 && loopCount != 0))
            continue;
        // The comparison is by pointer, so the same text at a new address fires again.
        sound.m_lastCue = text;
        // Footstep handling by the owner applies only to the 2D path.
        PlayCue(text, sound.m_play, false);
    }
}

void frSoundEventWatcher::UpdateMesh()
{
    const s32 animation = m_pMesh->GetCurrentAnimation();
    // The part is looked up every update, and both building and running the table need it.
    qmAnimMeshPart* part = m_pMesh->FindPartForAnimation(m_pTrackPrefix);
    if (animation != m_lastAnimation) {
        m_lastAnimation = animation;
        ClearTable();
        if (!part || !part->m_mesh || !part->m_mesh->m_propertyTracks || part->m_mesh->m_numPropertyTracks == 0)
            return;
        BuildSoundTable(part->m_mesh->m_propertyTracks, part->m_mesh->m_numPropertyTracks);
    }
    if (!part || m_iCurrentSfxCount == 0)
        return;
    RunSoundTable(m_pMesh->GetLoopIndex(), &MeshPartTrackText, part);
}
