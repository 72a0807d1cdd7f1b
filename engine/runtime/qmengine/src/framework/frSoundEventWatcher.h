// frSoundEventWatcher: reads sound cues from its owner's animation and plays
// and stops them through the owner's frSfxComponent.
//
// 2D animations: whenever the instance's frame or sequence changes, the
// frame's properties are looked up by hashed key, first for the pass
// "playSfx", then for "stopSfx". Each pass tries the pass name, then the name
// followed by 1, 2, ...: the first two keys always; the key with 2 when the
// key with 1 was found, or when it was missing but the name alone was found;
// each later key only while the previous one was found; at most 6 keys are
// found per pass. A found text names a sound (names no event bears are
// skipped): "stopSfx" stops it; "playSfx" plays it in scene 0, unless it is a
// footstep (its name holds "_FS" or "FOOTSTEP") that the owner handles
// (frEntity::HandleFootstep).
//
// Mesh animations: each new animation builds the sound table from the text
// tracks of the part "sfx<animation name>": a track named with "play" adds a
// sound to play, one with "stop" a sound to stop (at most kMaxSounds), and
// one with "Once" sets the once flag of the sound numbered after the name's
// first 7 characters. Each frame, a sound whose track's current text changed
// is played or stopped; a sound with the once flag only during the first
// loop (the mesh's loop index 0). A new loop forgets the texts seen.
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"

class frEntity;
class frSfxComponent;
class qmAnimInstance;
class qmAnimMesh;
struct qmMeshPropertyTrack;

class frSoundEventWatcher : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)
public:
    static constexpr u32 kMaxSounds = 10;
    static constexpr u32 kMaxKeysPerPass = 6;

    // The owner's frSfxComponent is found through its components (null when
    // it has none).
    explicit frSoundEventWatcher(frEntity* owner);
    frSoundEventWatcher(frEntity* owner, qmAnimInstance* anim);

    void WatchAnimInstance(qmAnimInstance* anim, frSfxComponent* sfx);
    void WatchAnimMesh(qmAnimMesh* mesh, frSfxComponent* sfx);
    void Update(f32 seconds) override;

    // The text of a 2D cue property by the key's hash (null: no text
    // property under that key).
    typedef const char* (*CueLookup)(void* user, u32 keyHash);
    // The texts one pass finds, in key order; returns their count (at most
    // kMaxKeysPerPass).
    static u32 CollectPassCues(const char* pass, CueLookup lookup, void* user, const char** out);
    // Plays and stops the cues of one 2D frame.
    void RunFrameCues(CueLookup lookup, void* user);

    // The mesh path on plain tracks: a new table from tracks, and one frame
    // of cues. currentText(i) is track i's text at the animation's clock.
    void BuildSoundTable(const qmMeshPropertyTrack* tracks, u32 count);
    typedef const char* (*TrackText)(void* user, const qmMeshPropertyTrack* track);
    void RunSoundTable(s32 loopCount, TrackText currentText, void* user);
    u32 GetSoundCount() const { return m_iCurrentSfxCount; }
    bool IsPlayEntry(u32 index) const { return index < m_iCurrentSfxCount && m_sounds[index].m_play; }
    u8 GetOnceFlag(u32 index) const { return index < m_iCurrentSfxCount ? m_sounds[index].m_once : 0; }

private:
    struct Sound {
        const char* m_lastCue;
        const qmMeshPropertyTrack* m_track;
        bool m_play;
        u8 m_once;
    };

    void Init(frEntity* owner, qmAnimInstance* anim);
    void ClearTable();
    void Update2D();
    void UpdateMesh();
    void PlayCue(const char* name, bool play, bool footstepCheck);

    frEntity* m_pOwner;
    qmAnimInstance* m_pAnim;
    qmAnimMesh* m_pMesh;
    Sound m_sounds[kMaxSounds];
    u32 m_iCurrentSfxCount;
    const char* m_pTrackPrefix;
    u32 m_lastFrame;
    u32 m_lastSequence;
    s32 m_lastAnimation;
    s32 m_lastLoopCount;
    frSfxComponent* m_pSfxComponent;
};
