/*
 * Keeps the sound events an owner plays, so they can be found, stopped and moved later. Play picks
 * an optional name-suffix variant, starts the event in a scene and appends a bucket, taken from a
 * process-wide static pool, to the component's singly linked list. Stop, IsPlaying, GetEvent and
 * SetParameter search that list by key. Update moves every sound to the owner's transform and
 * frees the buckets of sounds that are no longer live. The list owns its buckets: each one goes
 * back to the shared pool when unlinked or in the destructor.
 */
#include "framework/frSfxComponent.h"

#include <cstdio>
#include <new>

#include "base/qmAssert.h"
#include "containers/qmObjectPool.h"
#include "math/qmFoundationStack.h"
#include "math/qmQuaternion.h"
#include "sound/qmSfxManager.h"
#include "sound/qmSfxScene.h"
#include "sound/qmSoundNames.h"

// One remembered sound: its key, the id it played with, its event handle and the next bucket in
// play order.
struct frSfxComponent::Bucket {
    s32 m_nKey;  // -1 = keyed by the system id
    s32 m_nSystemId;
    qmSfxEventHandle m_handle;
    Bucket* m_pNext;
};

namespace {

qmStaticObjectPool<sizeof(frSfxComponent::Bucket), frSfxComponent::kPoolBuckets>& BucketPool()
{
    // A function-local static, so the pool is built on first use and shared by every component.
    static qmStaticObjectPool<sizeof(frSfxComponent::Bucket), frSfxComponent::kPoolBuckets> s_pool;
    return s_pool;
}

bool KeyMatches(s32 bucketKey, s32 bucketSystemId, s32 key)
{
    // Key 3 matches a bucket keyed 3, or a bucket keyed -1 whose system id is 3.
    return bucketKey == key || (bucketKey == -1 && bucketSystemId == key);
}

}  // namespace

frSfxComponent::frSfxComponent(qmComponentContainer* owner)
    : qmComponent(owner),
      m_nSuffixCount(0),
      m_ppSuffixes(nullptr),
      m_fVolume(1.0f),
      m_bRequireOwner(true),
      m_bFollowOwner(true)
{
}

frSfxComponent::~frSfxComponent()
{
    Bucket* bucket = m_list.m_pHead;
    while (bucket) {
        Bucket* next = bucket->m_pNext;
        FreeBucket(bucket);
        bucket = next;
    }
    // Resets the head, tail and count after every bucket has been returned to the pool.
    m_list = SfxList();
}

u32 frSfxComponent::GetPoolUsedCount() { return BucketPool().GetUsedCount(); }

void frSfxComponent::SetNameSuffixes(const char* const* suffixes, u32 count)
{
    m_ppSuffixes = suffixes;
    // A null array forces the count to zero, so Play never indexes it.
    m_nSuffixCount = suffixes ? count : 0;
}

bool frSfxComponent::Play(s32 systemId, s32 key, u32 sceneIndex, f32 volume)
{
    QM_ASSERT_TEXT(!m_bRequireOwner || GetOwner(), "GetOwner()", "This SFX component is not docked!");
    // Name variants.
    if (m_nSuffixCount > 0) {
        // Suffixes are tried only when the system id has a name, and the first combined name that
        // resolves wins.
        if (const char* name = GetSoundNameById(systemId)) {
            for (u32 i = 0; i < m_nSuffixCount; ++i) {
                if (!m_ppSuffixes[i])
                    continue;
                char variant[256];
                const int written = std::snprintf(variant, sizeof(variant), "%s%s", name, m_ppSuffixes[i]);
                // A failed or truncated format is skipped rather than looked up.
                if (written < 0 || static_cast<size_t>(written) >= sizeof(variant))
                    continue;
                const s32 variantId = GetSoundIdByName(variant);
                if (variantId != -1) {
                    // With key -1 the sound is keyed by the original id, so callers can still find
                    // it by the id they passed even though a variant plays.
                    if (key == -1)
                        key = systemId;
                    systemId = variantId;
                    break;
                }
            }
        }
    }
    qmSfxScene* scene = qmSfxManager::GetInstance().GetScene(sceneIndex);
    if (!scene)
        return false;
    qmSfxEventHandle handle = scene->PlayEvent(systemId);
    if (!handle)
        return false;
    // Volume 0.5 with a component volume of 0.8 gives 0.4; a negative volume gives 0.8.
    handle->SetVolume(m_fVolume * (volume < 0.0f ? 1.0f : volume));
    if (m_bFollowOwner) {
        const f32 zero[3] = {0.0f, 0.0f, 0.0f};
        const f32 position[3] = {m_position.x, m_position.y, m_position.z};
        const f32 orientation[3] = {m_orientation.x, m_orientation.y, m_orientation.z};
        // (A very short sound may have ended already.)
        handle->Update3DAttributes(position, zero, orientation);
    }
    void* memory = BucketPool().Alloc();
    if (!memory) {
        QM_ASSERT_TEXT(memory, "memory", "Could not add SFX, global pool is probably full");
        // Nothing may play that the component could not stop again.
        handle->Stop(true);
        // Returns true because the event did start, even though it has just been stopped.
        return true;
    }
    // Buckets are appended at the tail, so lookups find the earliest matching sound.
    Bucket* bucket = new (memory) Bucket{key, systemId, handle, nullptr};
    if (m_list.m_pTail)
        m_list.m_pTail->m_pNext = bucket;
    else
        m_list.m_pHead = bucket;
    m_list.m_pTail = bucket;
    ++m_list.m_nCount;
    return true;
}

frSfxComponent::Bucket* frSfxComponent::FindBucket(s32 key, bool liveOnly) const
{
    for (Bucket* bucket = m_list.m_pHead; bucket; bucket = bucket->m_pNext)
        if (KeyMatches(bucket->m_nKey, bucket->m_nSystemId, key) && (!liveOnly || bucket->m_handle->IsLive()))
            return bucket;
    return nullptr;
}

void frSfxComponent::Unlink(Bucket* bucket, Bucket* previous)
{
    if (previous)
        previous->m_pNext = bucket->m_pNext;
    else
        m_list.m_pHead = bucket->m_pNext;
    // Removing the tail makes the previous bucket the new tail; when only one bucket was left,
    // head and tail both become null.
    if (m_list.m_pTail == bucket)
        m_list.m_pTail = previous;
    --m_list.m_nCount;
}

void frSfxComponent::FreeBucket(Bucket* bucket)
{
    bucket->~Bucket();
    BucketPool().Free(bucket);
}

bool frSfxComponent::Stop(s32 key, bool immediate)
{
    Bucket* previous = nullptr;
    // Only the first match is stopped and removed, even if its event has already ended.
    for (Bucket* bucket = m_list.m_pHead; bucket; previous = bucket, bucket = bucket->m_pNext) {
        if (!KeyMatches(bucket->m_nKey, bucket->m_nSystemId, key))
            continue;
        bucket->m_handle->Stop(immediate);
        Unlink(bucket, previous);
        FreeBucket(bucket);
        return true;
    }
    return false;
}

bool frSfxComponent::IsPlaying(s32 key) const { return FindBucket(key, true) != nullptr; }

qmSfxEventHandle frSfxComponent::GetEvent(s32 key) const
{
    const Bucket* bucket = FindBucket(key, true);
    return bucket ? bucket->m_handle : qmSfxEventHandle();
}

void frSfxComponent::SetParameter(s32 key, s32 index, f32 value)
{
    if (Bucket* bucket = FindBucket(key, true))
        bucket->m_handle->SetParameter(index, value);
}

void frSfxComponent::SetVolumeAll(f32 volume)
{
    for (Bucket* bucket = m_list.m_pHead; bucket; bucket = bucket->m_pNext)
        if (bucket->m_handle->IsLive())
            bucket->m_handle->SetVolume(volume);
}

void frSfxComponent::Update(f32 seconds)
{
    (void)seconds;
    if (m_bFollowOwner) {
        qmVec position;
        qmQuaternion rotation;
        qmVec scale;
        qmFoundationStack::GetTop(position, rotation, scale);
        // The displacement is how far the owner moved since the last Update.
        m_displacement.Set(position.x - m_position.x, position.y - m_position.y, position.z - m_position.z);
        m_position = position;
        m_orientation.Set(rotation.x, rotation.y, rotation.z);
    }
    const f32 zero[3] = {0.0f, 0.0f, 0.0f};
    const f32 position[3] = {m_position.x, m_position.y, m_position.z};
    const f32 orientation[3] = {m_orientation.x, m_orientation.y, m_orientation.z};
    Bucket* previous = nullptr;
    Bucket* bucket = m_list.m_pHead;
    while (bucket) {
        Bucket* next = bucket->m_pNext;
        // With following on, the 3D update also serves as the liveness test; otherwise liveness
        // alone is checked.
        const bool live = m_bFollowOwner ? bucket->m_handle->Update3DAttributes(position, zero, orientation)
                                         : bucket->m_handle->IsLive();
        if (live) {
            // previous advances only over kept buckets, so Unlink always receives the true
            // predecessor.
            previous = bucket;
        } else {
            Unlink(bucket, previous);
            FreeBucket(bucket);
        }
        bucket = next;
    }
}
