/*
 * Runs a collectible entity. Update counts down the life time, which requests the expiring state
 * once it runs out, and the collect delay, then calls the frEntity update. UpdateState checks for
 * collectors while the pickup is placed or created. While it is expiring or collected it shrinks
 * scale and fade together until they reach zero, and then the network authority kills it.
 * CheckCollectors reads the querier's last answers, collects the first other entity's owner found
 * in a contact record, and otherwise queues a new box query from GetCollectorBox with the
 * collector mask.
 */
#include "framework/frPickup.h"

#include <cstring>

#include "base/qmAssert.h"
#include "base/qmHash.h"
#include "framework/qmEntityDesc.h"
#include "math/qmBox.h"
#include "physics/qmPhysicsComponent.h"
#include "render/qmAnim.h"
#include "render/qmAnimInstance.h"
#include "render/qmAnimMesh.h"

namespace {

// One pixel of 2D art in world units.
const f32 kPickupPixelToWorld = 0.01038961f;
// The animated mesh's box is narrowed in x.
const f32 kMeshBoxWidthScale = 0.8f;

// Hashes a property name with the name seed, matching how the animation's properties are looked
// up.
u32 PickupNameHash(const char* name) { return qmHash(name, std::strlen(name), QM_NAME_HASH_SEED); }

}  // namespace

frPickup::frPickup(const void* desc, qmEntity* parent, void* creator, qmSceneQuery* sceneQuery,
                   qmEnvironment* environment)
    : frEntity(desc, parent, creator, environment),
      m_lifeTime(-1.0f),
      m_collectDelay(-1.0f),
      m_collected(0),
      m_anim(nullptr),
      m_animMesh(nullptr),
      m_querier(this, sceneQuery),
      m_collector(nullptr)
{
    AddComponent(&m_querier, false);
    if (desc) {
        PopulateDescMembers(desc);
        // A description means the pickup was placed (state 0). Without one it counts as created
        // (state 1).
        EnterFirstState(kState_Placed);
    } else {
        EnterFirstState(kState_Created);
    }
}

frPickup::frPickup(const void* desc, qmEntity* parent, qmEnvironment* environment)
    : frPickup(desc, parent, nullptr, nullptr, environment)
{
    // Delegates with no creator and no scene query, then reports that this constructor should not
    // be used.
    QM_ASSERT_TEXT(false, "false", "%s", "frPickup( void*, qmEntity*, qmEnvironment* const ) should not be used");
}

frPickup::~frPickup() { RemoveComponent(&m_querier); }

void frPickup::PopulateDescMembers(const void* desc) { QM_ASSERT(desc != nullptr); }

void frPickup::EnterFirstState(s32 state)
{
    // The first state is applied at once, so GetState reports it from construction on.
    GetStateLogic().SetNextState(state, true);
    GetStateLogic().ApplyNextState();
}

void frPickup::Update(f32 seconds)
{
    // A life time of zero or less, such as the default -1, never counts down. Example: 0.5 seconds
    // left and frames of 0.3 give 0.2 and then -0.1, which requests Expiring once. Counting then
    // stops because the value is no longer positive.
    if (m_lifeTime > 0.0f) {
        m_lifeTime -= seconds;
        if (m_lifeTime <= 0.0f && GetState() != kState_Expiring)
            SetNextState(kState_Expiring);
    }
    // While the delay is still positive, CheckCollectors returns without collecting or querying.
    if (m_collectDelay > 0.0f)
        m_collectDelay -= seconds;
    frEntity::Update(seconds);
}

s32 frPickup::Collect(qmEntity* collector)
{
    m_collected = 1;
    // Only the first collector is kept. Later calls just mark the pickup collected again.
    if (!m_collector)
        m_collector = collector;
    if (GetState() != kState_Collected)
        SetNextState(kState_Collected);
    return kState_Collected;
}

void frPickup::UpdateState()
{
    const s32 state = GetState();
    if (state == kState_Expiring || state == kState_Collected) {
        // An expiring pickup that is still alive can still be collected while it shrinks.
        if (!m_collected && !IsDead())
            CheckCollectors();
        qmVec scale;
        GetScale(scale);
        f32 value = 1.0f;
        // The fade starts from the mesh's alpha, else the animation's alpha, else 1.
        if (m_animMesh)
            value = m_animMesh->GetAlpha();
        else if (m_anim)
            value = m_anim->GetAlpha();
        const f32 t = GetScaledFrameTime();
        // Example: alpha 1, scale x 1 and 0.1 seconds of scaled time give 0.8 for each, so both
        // reach zero after 0.5 seconds. The new scale comes from x, is applied to x and y, and z
        // is kept.
        f32 newValue = value - kShrinkRate * t;
        f32 newScale = scale.x - kShrinkRate * t;
        if (newValue <= 0.0f || newScale <= 0.0f) {
            // Only the network authority kills the pickup. On other machines the pickup simply
            // stays at zero scale and alpha.
            if (IsNetAuthority() && !IsDead())
                Kill();
            newValue = 0.0f;
            newScale = 0.0f;
        }
        if (m_anim)
            m_anim->SetAlpha(newValue);
        if (m_animMesh)
            m_animMesh->SetAlpha(newValue);
        SetScale(qmVec(newScale, newScale, scale.z));
        return;
    }
    // Only the placed and created states check for collectors.
    if (state != kState_Placed && state != kState_Created)
        return;
    if (IsDead())
        return;
    if (m_collected && state != kState_Collected)
        SetNextState(kState_Collected);
    const frStateLogic& logic = GetStateLogic();
    // No collector check is made on the first update after the first state is entered, when there
    // is no previous state and no time was recorded at the last update.
    if (logic.GetPreviousState() == -1 && !(logic.GetTimeAtLastUpdate() > 0.0f))
        return;
    CheckCollectors();
}

void frPickup::CheckCollectors()
{
    if (m_collectDelay > 0.0f || m_collected)
        return;
    const qmQueryRecord* results[16];
    const u32 count = m_querier.GetResultEntities(results, 16);
    // At most 16 answers are read. The loop stops as soon as a hit collects.
    for (u32 i = 0; i < count && i < 16 && !m_collected; ++i) {
        // Only contact records can collect.
        if (results[i]->GetResultKind() != qmQueryRecord::kResult_Contact)
            continue;
        for (const HitResultList::Bucket* hit = results[i]->GetResults().GetHead(); hit; hit = hit->pNext) {
            if (!hit->hit.component)
                continue;
            qmEntity* owner = static_cast<qmEntity*>(hit->hit.component->GetOwner());
            // Hits with no owner, or with the pickup itself as owner, are skipped. The first
            // remaining hit in a record collects.
            if (!owner || owner == this)
                continue;
            Collect(owner);
            break;
        }
    }
    // A new box is queried only while the pickup is uncollected, and it is answered at a later
    // check.
    if (m_collected)
        return;
    qmVec centre, halfExtents;
    if (!GetCollectorBox(centre, halfExtents))
        return;
    qmBox box;
    box.FromMinMax(centre - halfExtents, centre + halfExtents);
    m_querier.QueryBox(box, m_collectorMask);
}

bool frPickup::GetCollectorBox(qmVec& centre, qmVec& halfExtents) const
{
    qmVec position;
    GetPosition(position);
    // The 2D animation's rect wins over the mesh. A missing rect, or one of the wrong type, gives
    // no box.
    if (m_anim) {
        const qmAnbProperty shape = m_anim->FindProperty(PickupNameHash("pickup_collision"));
        if (shape.IsNull() || shape.GetType() != qmAnbFormat::ANB_PROPERTY_RECT)
            return false;
        f32 depth = kDefaultDepth;
        const qmAnbProperty depthShape = m_anim->FindProperty(PickupNameHash("pickup_collision_z"));
        // The depth property, when present as a float, replaces the default depth and is used as
        // it stands as the z half extent.
        if (!depthShape.IsNull() && depthShape.GetType() == qmAnbFormat::ANB_PROPERTY_FLOAT)
            depth = depthShape.GetFloat();
        const f32 width = shape.GetWidth() * kPickupPixelToWorld;
        const f32 height = shape.GetHeight() * kPickupPixelToWorld;
        // The shape's corner is its offset; the box is centred on it.
        centre = qmVec(position.x + shape.GetX() * kPickupPixelToWorld, position.y + shape.GetY() * kPickupPixelToWorld,
                       position.z);
        // Example: a rect of 40 by 20 pixels gives half extents of 20 and 10 pixels, each
        // converted to world units.
        halfExtents = qmVec(width / 2.0f, height / 2.0f, depth);
        return true;
    }
    if (m_animMesh) {
        const qmAnimMeshPart* part = m_animMesh->FindPartForAnimation("pickup_collision");
        // The part must exist and have an instance with a valid pose before its bone transform can
        // be read.
        if (!part || !part->m_instance || !part->m_instance->m_validPose)
            return false;
        qmQuaternion rotation;
        qmVec partPosition, partScale(1.0f, 1.0f, 1.0f);
        // Only bone 0's position and scale are used. The rotation is read but not applied to the
        // box.
        part->GetBoneTransform(0, true, &rotation, &partPosition, &partScale);
        const qmVec offset(part->m_centre[0] * partScale.x, part->m_centre[1] * partScale.y,
                           part->m_centre[2] * partScale.z);
        centre = partPosition + offset;
        // Example: a part 2 units wide at scale 1 has an x half extent of 1 × 0.8 = 0.8.
        halfExtents = qmVec(part->m_size[0] * 0.5f * partScale.x * kMeshBoxWidthScale,
                            part->m_size[1] * 0.5f * partScale.y, part->m_size[2] * 0.5f * partScale.z);
        return true;
    }
    // With neither an animation nor a mesh there is no box, so no query is queued.
    return false;
}
