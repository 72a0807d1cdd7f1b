// frSfxComponent: plays sound events for its owner entity in a sound scene at
// the owner's position, remembers the playing ones under caller-chosen keys
// (so they can be stopped, re-parameterised or re-volumed later) and moves
// them with the owner every frame.
//
// Keys: a sound played with key -1 is keyed by its system id. A lookup for
// key k matches a sound whose key is k, or whose key is -1 and whose system
// id is k; the first match in play order wins, and only sounds whose slot
// still holds a live event count as playing.
//
// The sounds are kept in a singly linked list of 16-byte buckets taken from
// one pool of 300 shared by every sound component (starting a sound
// allocates nothing). A sound that gets no bucket (the pool is full) is
// reported ("Could not add SFX, global pool is probably full") and stopped:
// nothing plays that the component could not stop again.
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "math/qmVec.h"
#include "sound/qmSfxEvent.h"

class frSfxComponent : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)
public:
    static constexpr u32 kPoolBuckets = 300;

    explicit frSfxComponent(qmComponentContainer* owner = nullptr);
    ~frSfxComponent() override;

    // True when a sound started. Key -1 keys it by its system id; a negative
    // volume means 1.0 (the component volume multiplies it).
    bool Play(s32 systemId, s32 key, u32 sceneIndex, f32 volume);
    // Stops the first matching sound and forgets it; false when none matched.
    bool Stop(s32 key, bool immediate);
    bool IsPlaying(s32 key) const;
    // A new handle to the first matching live slot, or null.
    qmSfxEventHandle GetEvent(s32 key) const;
    void SetParameter(s32 key, s32 index, f32 value);
    // qmSfxEvent::SetVolume(volume) on every live sound (the component volume
    // is not applied here).
    void SetVolumeAll(f32 volume);

    // Follows the owner (the top of the foundation stack) and drops the
    // sounds that ended.
    void Update(f32 seconds) override;

    // Name variants: before a sound starts, "<name><suffix>" is tried for each
    // suffix in order and the first that names an event plays instead. The
    // array is the caller's and must outlive its use here.
    void SetNameSuffixes(const char* const* suffixes, u32 count);
    void SetVolume(f32 volume) { m_fVolume = volume; }
    f32 GetVolume() const { return m_fVolume; }
    void SetRequireOwner(bool require) { m_bRequireOwner = require; }
    void SetFollowOwner(bool follow) { m_bFollowOwner = follow; }
    bool GetFollowOwner() const { return m_bFollowOwner; }
    const qmVec& GetPosition() const { return m_position; }
    const qmVec& GetDisplacement() const { return m_displacement; }
    // Places the sounds without an owner transform (tests, tools).
    void SetPosition(const qmVec& position) { m_position = position; }

    // The number of sounds kept (live or ended, until the next Update).
    u32 GetSoundCount() const { return m_list.m_nCount; }
    // Buckets of the shared pool in use by every sound component.
    static u32 GetPoolUsedCount();

    struct Bucket;
    struct SfxList {
        Bucket* m_pHead = nullptr;
        Bucket* m_pTail = nullptr;
        u32 m_nCount = 0;
    };

private:
    Bucket* FindBucket(s32 key, bool liveOnly) const;
    void Unlink(Bucket* bucket, Bucket* previous);
    void FreeBucket(Bucket* bucket);

    u32 m_nSuffixCount;
    const char* const* m_ppSuffixes;
    SfxList m_list;
    f32 m_fVolume;
    bool m_bRequireOwner;
    qmVec m_position;
    qmVec m_displacement;
    qmVec m_orientation;
    bool m_bFollowOwner;
};
