// The animated mesh component: instances and parts (slab slots), pass
// membership by pass type, playback with cross-fades and freezes, the
// per-frame sample and composite build, bounds, and part, bone and property
// queries.
#include "render/qmAnimMesh.h"

#include <cmath>
#include <cstring>

#include "base/qmAssert.h"
#include "base/qmHash.h"
#include "granny/granny.h"
#include "math/qmFoundationStack.h"
#include "memory/qmEngineHeaps.h"
#include "memory/qmMemory.h"
#include "memory/qmSlabAllocator.h"
#include "render/qmRenderObjectGAnimMesh.h"
#include "render/private/qmMeshObjectAppearance.h"
#include "render/qmRenderPass.h"

// Each Update stores its step here, and PlayAnimation starts the model clock this far behind the
// start time. The value is shared by every qmAnimMesh, so it holds the step of whichever mesh
// updated last; 1/60 is used until the first Update.
f32 qmAnimMesh::s_lastFrameTime = 1.0f / 60.0f;

namespace {

// Instances and parts live in fixed-size slab slots and are zeroed with memset, so these structs
// must stay plain data no larger than their slots.
static_assert(sizeof(qmAnimModelInstance) <= 120, "a model instance fits an \"Anim Model Instances\" slot");
static_assert(sizeof(qmAnimMeshPart) <= 136, "a part fits an \"Anim Mesh Instances\" slot");

// Reported when a bone pose is read before Update has sampled the instance, which is when
// m_validPose gets set.
const char* const kNoPoseMessage = "GetBoneMatrix() Failure - Model doesn't have a valid pose, needs to update once!";

// Each node in m_renderObjects is a render object's m_ownerNode, pushed by the constructor, so
// m_owner is that render object.
qmRenderObjectGAnimMesh* AnimMeshObjectOf(qmRenderObjectListNode* node)
{
    return static_cast<qmRenderObjectGAnimMesh*>(node->m_owner);
}

// The same seeded hash is used for the part table built at construction and for the names looked
// up by FindPart and PlayAnimationByName, so both sides hash the same way.
u32 AnimMeshNameHash(const char* name)
{
    return qmHash(name, std::strlen(name), QM_NAME_HASH_SEED);
}

// Finds a float member of extended data with at least count floats.
const f32* FindFloats(const granny_variant& data, const char* member)
{
    // Returns the member's object pointer as floats. It gives null when the data has no type, no
    // member matches, or the match has no object.
    granny_variant found = {};
    if (!data.Type || !GrannyFindMatchingMember(data.Type, data.Object, member, &found) || !found.Object)
        return nullptr;
    return static_cast<const f32*>(found.Object);
}

// Grows (min, max) by the box of every bone binding of the part's mesh, each
// corner taken from its bone's rest space to the model's.
void AddRestBounds(const qmAnimMeshPart* part, qmVec& min, qmVec& max, bool& first)
{
    // The mesh supplies the boxes and the binding's skeleton supplies the bones; without both,
    // nothing is added.
    const granny_mesh* mesh = part->m_mesh ? part->m_mesh->m_grannyMesh : nullptr;
    const granny_skeleton* skeleton = part->m_binding ? GrannyGetMeshBindingToSkeleton(part->m_binding) : nullptr;
    if (!mesh || !skeleton)
        return;
    for (s32 b = 0; b < mesh->BoneBindingCount; ++b) {
        const granny_bone_binding& binding = mesh->BoneBindings[b];
        granny_int32 bone = -1;
        // A binding whose bone name is not found in the skeleton, or whose index is out of range,
        // adds nothing.
        if (!GrannyFindBoneByName(skeleton, binding.BoneName, &bone) || bone < 0 || bone >= skeleton->BoneCount)
            continue;
        qmMatrix44 inverseWorld, restWorld;
        // The bone's inverse world matrix is copied, transposed into the engine's layout and then
        // inverted to give the bone's rest transform. A singular matrix skips that bone.
        std::memcpy(inverseWorld.m, skeleton->Bones[bone].InverseWorld4x4, sizeof(inverseWorld.m));
        qmMatrix44::Transpose(inverseWorld, inverseWorld);
        if (!qmMatrix44::Invert(inverseWorld, restWorld))
            continue;
        // Bits 0, 1 and 2 of the corner number pick max or min for x, y and z. For example, corner
        // 5 (binary 101) is (maxX, minY, maxZ).
        for (u32 corner = 0; corner < 8; ++corner) {
            qmVec p((corner & 1) ? binding.OBBMax[0] : binding.OBBMin[0], (corner & 2) ? binding.OBBMax[1] : binding.OBBMin[1],
                    (corner & 4) ? binding.OBBMax[2] : binding.OBBMin[2]);
            qmMatrix44::TransformPoint(restWorld, p, p);
            // The first point seeds both min and max, so their starting values are ignored.
            // Because first is shared across calls, the result covers every part passed in.
            min = first ? p : qmVec(std::fmin(min.x, p.x), std::fmin(min.y, p.y), std::fmin(min.z, p.z));
            max = first ? p : qmVec(std::fmax(max.x, p.x), std::fmax(max.y, p.y), std::fmax(max.z, p.z));
            first = false;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- construction

qmAnimMesh::qmAnimMesh(const char* name, qmRenderPass* opaque, qmRenderPass* translucent, const char* const* animNames,
                       u32 numAnimNames, bool async)
    : m_scale(1.0f, 1.0f, 1.0f),
      m_passesEntered(0),
      m_visible(1),
      m_paused(0),
      m_updatedOnce(0),
      m_externalPose(0),
      m_animMesh(nullptr),
      m_modelClock(0.0f),
      m_previousModelClock(0.0f),
      m_currentAnim(-1),
      m_loopIndex(0),
      m_loopCount(0),
      m_localClock(0.0f),
      m_previousLocalClock(0.0f),
      m_longestCycle(0.0f),
      m_freezeTime(0.0f),
      m_frozenSpeed(0.0f),
      m_blendLeft(0.0f),
      m_blendDuration(0.0f),
      m_alpha(1.0f),
      m_primaryColour(0),
      m_secondaryColour(0xFFFFFFFFu),
      m_boundsFromBoundingBox(1),
      m_partBoundsDone(0),
      m_boundsNeedRefresh(0),
      m_partHashes(nullptr),
      m_partPointers(nullptr),
      m_numParts(0),
      m_blendTable(nullptr),
      m_numBlends(0),
      m_poseCallback(nullptr),
      m_instancesHead(nullptr),
      m_instancesTail(nullptr),
      m_numInstances(0)
{
    // Positions are neither scaled nor rotated by the frame the component
    // is placed in.
    qmComponent::SetFlags(GetFlags() | qmFoundationStack::kFlag_NoScalePosition |
                          qmFoundationStack::kFlag_NoRotatePosition);
    // The passes are stored before any part exists, because AddToPasses and RemoveFromPasses read
    // them by bit: 1 is opaque and 2 is translucent.
    m_passes[kqmAnimMeshRenderPass_Opaque] = opaque;
    m_passes[kqmAnimMeshRenderPass_Translucent] = translucent;
    // A model that cannot be loaded has been reported by the mesh manager.
    m_animMesh = qmMeshManager::GetAnimMesh(name, animNames, numAnimNames, async);
    // Without a mesh there are no instances or part tables, so lookups return null and Update does
    // no work.
    if (!m_animMesh)
        return;
    QM_ASSERT_TEXT(m_animMesh->IsReady(), "m_animMesh->IsReady()",
                   "qmAnimMesh::qmAnimMesh(ERROR) : model %s is not loaded yet", name ? name : "");
    // The assertion only reports; this return keeps an unready model from being instanced in
    // builds where the assertion does nothing.
    if (!m_animMesh->IsReady())
        return;

    for (u32 index = 0; index < m_animMesh->GetNumModels(); ++index) {
        const qmMeshManager::AnimMesh::Model* model = m_animMesh->GetModel(index);
        // When the slab is missing or full, the loop stops, and later models get no instance.
        void* slot = qmEngineHeaps::s_animModelInstances ? qmEngineHeaps::s_animModelInstances->Alloc() : nullptr;
        if (!model || !slot)
            break;
        qmAnimModelInstance* instance = static_cast<qmAnimModelInstance*>(slot);
        // Zeroing clears every link, control, flag and pointer, so only the fields set below
        // differ from zero.
        std::memset(instance, 0, sizeof(*instance));
        instance->m_model = model;
        instance->m_instance = GrannyInstantiateModel(model->m_grannyModel);
        const granny_skeleton* skeleton = instance->m_instance ? GrannyGetSourceSkeleton(instance->m_instance) : nullptr;
        // The world pose is sized to the skeleton's bone count, which is 0 if instantiation
        // failed.
        instance->m_worldPose = GrannyNewWorldPoseNoComposite(skeleton ? skeleton->BoneCount : 0);
        // Bone queries with applyWorld multiply by this component's matrix, which Update rebuilds
        // each frame.
        instance->m_worldMatrix = &m_worldMatrix;
        // Appending at the tail keeps instances in model order, and the part tables and
        // GetFirstPart depend on that order.
        if (m_instancesTail)
            m_instancesTail->m_next = instance;
        else
            m_instancesHead = instance;
        m_instancesTail = instance;
        ++m_numInstances;

        for (qmListNode<qmMeshManager::AnimMesh::Mesh>* node = model->m_meshes.GetHead(); node;
             node = node->GetNext()) {
            const qmMeshManager::AnimMesh::Mesh* mesh = node->GetData();
            // As with instances, a missing or full slab stops adding parts to this model.
            void* partSlot = qmEngineHeaps::s_animMeshInstances ? qmEngineHeaps::s_animMeshInstances->Alloc() : nullptr;
            if (!mesh || !partSlot)
                break;
            qmAnimMeshPart* part = static_cast<qmAnimMeshPart*>(partSlot);
            std::memset(part, 0, sizeof(*part));
            part->m_instance = instance;
            part->m_mesh = mesh;
            // The mesh is bound from the instance's skeleton to itself. Without a skeleton the
            // part has no binding, no bone palette and no bones.
            part->m_binding = skeleton ? GrannyNewMeshBinding(mesh->m_grannyMesh, skeleton, skeleton) : nullptr;
            if (instance->m_partsTail)
                instance->m_partsTail->m_next = part;
            else
                instance->m_partsHead = part;
            instance->m_partsTail = part;
            ++instance->m_numParts;
            ++m_numParts;
            // An instance counts as without render objects only when none of
            // its parts has one (a property mesh after the drawn ones must
            // not keep them from being placed).
            if (mesh->m_numPropertyTracks > 0 || mesh->GetNumBatches() == 0) {
                // Only a first part can set the flag. With parts [property, drawn], the property
                // part sets 1 and the drawn part then clears it to 0. With [drawn, property], the
                // drawn part clears it and the property part leaves it.
                if (instance->m_partsHead == part)
                    instance->m_noRenderObject = 1;
            } else {
                // The binding's bone count sizes the render object's matrix palette, which Update
                // fills through the composite buffer.
                const u32 bones = part->m_binding ? static_cast<u32>(GrannyGetMeshBindingBoneCount(part->m_binding)) : 0;
                part->m_renderObject = qmRenderObjectGAnimMesh::CreateForAnimMesh(m_animMesh, mesh, bones);
                if (part->m_renderObject) {
                    m_renderObjects.PushBack(&part->m_renderObject->m_ownerNode);
                    // The object takes the mesh's current alpha, which is 1 at this point.
                    part->m_renderObject->SetAlpha(m_alpha);
                }
                if (part->m_renderObject)
                    instance->m_noRenderObject = 0;
                else if (instance->m_partsHead == part)
                    instance->m_noRenderObject = 1;
            }
            // Every part gets a size and centre, drawn or not.
            SetPartBounds(part);
        }
    }
    // With no current animation, UpdateBounds cannot find an animation-named bounding-box part. It
    // uses the rest-pose boxes when there are no animations, and animation 0's extended data
    // otherwise.
    m_currentAnim = -1;
    UpdateBounds();

    if (m_numParts > 0) {
        // These are parallel tables in instance-then-part order, with one name hash and one part
        // pointer per part, and FindPart searches them.
        m_partHashes = QM_NEW_ARRAY(g_engineHeap, u32, m_numParts);
        m_partPointers = QM_NEW_ARRAY(g_engineHeap, qmAnimMeshPart*, m_numParts);
        u32 i = 0;
        for (qmAnimModelInstance* instance = m_instancesHead; instance; instance = instance->m_next)
            for (qmAnimMeshPart* part = instance->m_partsHead; part && i < m_numParts; part = part->m_next, ++i) {
                // Each store is guarded because either allocation may come back null.
                if (m_partHashes)
                    m_partHashes[i] = AnimMeshNameHash(part->GetName());
                if (m_partPointers)
                    m_partPointers[i] = part;
            }
    }
}

qmAnimMesh::~qmAnimMesh()
{
    // Each next pointer is read before its node's slot is freed.
    qmAnimModelInstance* instance = m_instancesHead;
    while (instance) {
        qmAnimModelInstance* nextInstance = instance->m_next;
        qmAnimMeshPart* part = instance->m_partsHead;
        while (part) {
            qmAnimMeshPart* nextPart = part->m_next;
            if (part->m_renderObject) {
                // The object leaves only the passes its part's mask records: bit 1 is opaque and
                // bit 2 is translucent.
                part->m_renderObject->RemoveFromPasses((part->m_passMask & 1) ? m_passes[0] : nullptr,
                                                       (part->m_passMask & 2) ? m_passes[1] : nullptr);
                m_renderObjects.Remove(&part->m_renderObject->m_ownerNode);
                qmRenderObjectGAnimMesh::Destroy(part->m_renderObject);
            }
            // The bone map, binding and slot belong to the part, so they are freed with it.
            if (part->m_boneMap)
                QM_FREE(part->m_boneMap);
            if (part->m_binding)
                GrannyFreeMeshBinding(part->m_binding);
            qmEngineHeaps::s_animMeshInstances->Free(part);
            part = nextPart;
        }
        // The world pose and model instance are freed only after all their parts, since parts
        // point back at the instance.
        if (instance->m_worldPose)
            GrannyFreeWorldPose(instance->m_worldPose);
        if (instance->m_instance)
            GrannyFreeModelInstance(instance->m_instance);
        qmEngineHeaps::s_animModelInstances->Free(instance);
        instance = nextInstance;
    }
    qmDeleteArray(m_partHashes);
    qmDeleteArray(m_partPointers);
    // This gives back the mesh reference taken from the mesh manager in the constructor.
    qmMeshManager::Release(m_animMesh);
}

void qmAnimMesh::SetPartBounds(qmAnimMeshPart* part)
{
    const granny_mesh* mesh = part->m_mesh ? part->m_mesh->m_grannyMesh : nullptr;
    // Size and centre start at zero, so a part without a mesh or bone bindings keeps a zero box.
    for (u32 a = 0; a < 3; ++a)
        part->m_size[a] = part->m_centre[a] = 0.0f;
    if (!mesh || mesh->BoneBindingCount < 1 || !mesh->BoneBindings)
        return;
    // Only the first bone binding's box counts. For example, min x -1 and max x 3 give size 4 and
    // centre 1.
    const granny_bone_binding& binding = mesh->BoneBindings[0];
    for (u32 a = 0; a < 3; ++a) {
        part->m_size[a] = std::fabs(binding.OBBMax[a] - binding.OBBMin[a]);
        part->m_centre[a] = (binding.OBBMax[a] + binding.OBBMin[a]) * 0.5f;
    }
}

// ---------------------------------------------------------------- passes

void qmAnimMesh::SetRenderPass(qmRenderPass* pass, u32 passType)
{
    QM_ASSERT(passType < kqmAnimMeshRenderPass_Count);
    // Setting the pass already held does nothing, and so does an out-of-range type when assertions
    // do nothing.
    if (passType >= kqmAnimMeshRenderPass_Count || m_passes[passType] == pass)
        return;
    // The objects must leave while m_passes still holds the old pass, because RemoveFromPasses
    // reads it from there.
    RemoveFromPasses(1u << passType);
    m_passes[passType] = pass;
    // A hidden mesh joins the new pass at the next Update after it is shown again.
    if (m_visible)
        AddToPasses(1u << passType);
}

void qmAnimMesh::AddToPasses(u32 mask)
{
    // Only the bits not yet entered are added. For example, with opaque entered and mask 3, added
    // is 2, so only the translucent pass is handed on.
    const u32 added = mask & ~static_cast<u32>(m_passesEntered);
    if (added) {
        qmRenderPass* opaque = (added & 1) ? m_passes[kqmAnimMeshRenderPass_Opaque] : nullptr;
        qmRenderPass* translucent = (added & 2) ? m_passes[kqmAnimMeshRenderPass_Translucent] : nullptr;
        for (qmAnimModelInstance* instance = m_instancesHead; instance; instance = instance->m_next)
            for (qmAnimMeshPart* part = instance->m_partsHead; part; part = part->m_next) {
                // Parts without a render object are skipped, and so are parts whose mask already
                // equals the requested one.
                if (!part->m_renderObject || part->m_passMask == mask)
                    continue;
                part->m_renderObject->AddToPasses(opaque, translucent);
                part->m_passMask = static_cast<u8>(part->m_passMask | mask);
            }
    }
    // The entered bits are updated even when nothing was added, so each later call with the same
    // mask does no work.
    m_passesEntered = static_cast<u8>(m_passesEntered | mask);
}

void qmAnimMesh::RemoveFromPasses(u32 mask)
{
    // Only passes actually entered are left. The pass pointer for any other bit is null.
    const u32 present = mask & m_passesEntered;
    if (present) {
        qmRenderPass* opaque = (present & 1) ? m_passes[kqmAnimMeshRenderPass_Opaque] : nullptr;
        qmRenderPass* translucent = (present & 2) ? m_passes[kqmAnimMeshRenderPass_Translucent] : nullptr;
        for (qmAnimModelInstance* instance = m_instancesHead; instance; instance = instance->m_next)
            for (qmAnimMeshPart* part = instance->m_partsHead; part; part = part->m_next) {
                // A part is touched only if it shares a bit with the mask.
                if (!part->m_renderObject || !(part->m_passMask & mask))
                    continue;
                part->m_renderObject->RemoveFromPasses(opaque, translucent);
                part->m_passMask = static_cast<u8>(part->m_passMask & ~mask);
            }
    }
    m_passesEntered = static_cast<u8>(m_passesEntered & ~mask);
}

void qmAnimMesh::SetVisible(bool visible)
{
    const u8 flag = visible ? 1 : 0;
    // Setting the same state again does nothing.
    if (flag == m_visible)
        return;
    m_visible = flag;
    // Hiding leaves both passes at once. Showing takes effect at the next Update, which calls
    // AddToPasses(3) when visible.
    if (!visible)
        RemoveFromPasses(3);
}

qmRenderObjectGAnimMesh* qmAnimMesh::GetRenderObject(u32 index) const
{
    // Objects are counted in the order the constructor pushed them. An index past the end gives
    // null.
    qmRenderObjectListNode* node = m_renderObjects.m_head;
    for (u32 i = 0; node && i < index; ++i)
        node = node->m_next;
    return node ? AnimMeshObjectOf(node) : nullptr;
}

// ---------------------------------------------------------------- playback

u32 qmAnimMesh::GetAnimCount() const
{
    // A missing or unready mesh reports no animations, so PlayAnimation rejects every index.
    return m_animMesh && m_animMesh->IsReady() ? m_animMesh->GetAnimCount() : 0;
}

const granny_animation* qmAnimMesh::GetAnimation(s32 index) const
{
    // A negative index, as m_currentAnim is before any play, gives null.
    const qmMeshManager::AnimMesh::AnimEntry* entry =
        index >= 0 && m_animMesh ? m_animMesh->GetAnim(static_cast<u32>(index)) : nullptr;
    return entry ? entry->m_animation : nullptr;
}

f32 qmAnimMesh::GetBlendTime(s32 from, s32 to) const
{
    // This is a linear search for the exact (from, to) pair, and it returns 0 when there is no
    // table or no entry.
    for (u32 i = 0; m_blendTable && i < m_numBlends; ++i)
        if (m_blendTable[i].m_from == from && m_blendTable[i].m_to == to)
            return m_blendTable[i].m_time;
    return 0.0f;
}

void qmAnimMesh::PlayAnimation(s32 index, s32 loopCount, f32 startTime, f32 speed, f32 blendTime)
{
    QM_ASSERT_TEXT(index >= 0 && static_cast<u32>(index) < GetAnimCount(), "animIndex < GetAnimCount()");
    // The assertion only reports; the return keeps an invalid index from playing.
    if (index < 0 || static_cast<u32>(index) >= GetAnimCount())
        return;
    // A blend time of 0 asks the table. The first play looks up the pair (-1, index), since no
    // animation is current then.
    if (blendTime == 0.0f)
        blendTime = GetBlendTime(m_currentAnim, index);

    // Starting an animation cancels any pending freeze, so the speed given here is not overwritten
    // later.
    m_freezeTime = 0.0f;
    m_frozenSpeed = 0.0f;
    m_blendLeft = m_blendDuration = blendTime;
    for (qmAnimModelInstance* instance = m_instancesHead; instance; instance = instance->m_next) {
        instance->m_startOffset = 0.0f;
        // A cross-fade still running is cut off: its fading control is freed, and the current
        // primary takes its place below.
        if (instance->m_blendOut) {
            GrannyFreeControl(instance->m_blendOut);
            instance->m_blendOut = nullptr;
        }
        if (instance->m_primary) {
            // When cross-fading, the old primary is held to loop 0 of a single clamped loop, so it
            // stays on its last pose instead of wrapping while its weight falls.
            if (blendTime > 0.0f) {
                instance->m_blendOut = instance->m_primary;
                GrannySetControlLoopIndex(instance->m_blendOut, 0);
                GrannySetControlLoopCount(instance->m_blendOut, 1);
                GrannySetControlForceClampedLooping(instance->m_blendOut, true);
            } else {
                GrannyFreeControl(instance->m_primary);
            }
            instance->m_primary = nullptr;
        }
    }
    // The model clock starts one step behind startTime. For example, a start of 0 with a last step
    // of 1/60 gives -0.0167, and the next Update of 1/60 brings it to 0. Negative clocks are
    // clamped when applied.
    m_localClock = m_previousLocalClock = startTime;
    m_modelClock = m_previousModelClock = startTime - s_lastFrameTime;
    m_loopIndex = 0;
    m_loopCount = loopCount;
    m_longestCycle = 0.0f;
    m_currentAnim = index;
    UpdateBounds();

    // entry is non-null here because the index was checked against GetAnimCount above.
    const qmMeshManager::AnimMesh::AnimEntry* entry = m_animMesh->GetAnim(static_cast<u32>(index));
    for (qmAnimModelInstance* instance = m_instancesHead; instance; instance = instance->m_next) {
        instance->m_primary = GrannyPlayControlledAnimation(startTime, entry->m_animation, instance->m_instance);
        // The start offset is set even if no control is made. WalkKeys subtracts it from property
        // key times.
        instance->m_startOffset = entry->m_startTime;
        if (!instance->m_primary)
            continue;
        const f32 cycle = GrannyGetControlCycleDuration(instance->m_primary);
        // m_longestCycle ends as the longest cycle among all instances' controls.
        m_longestCycle = cycle > m_longestCycle ? cycle : m_longestCycle;
        GrannySetControlLoopCount(instance->m_primary, loopCount);
        GrannySetControlSpeed(instance->m_primary, speed);
        GrannyFreeControlOnceUnused(instance->m_primary);
        // The raw local clock starts at startTime, so playback can begin partway in.
        GrannySetControlRawLocalClock(instance->m_primary, startTime);
    }
}

bool qmAnimMesh::PlayAnimationByName(const char* name, s32 loopCount, f32 startTime, f32 speed, f32 blendTime)
{
    if (!name || !m_animMesh)
        return false;
    // Animations are compared by name hash in index order, and the first match plays. The result
    // is false for a null name, no mesh or no match.
    const u32 hash = AnimMeshNameHash(name);
    for (u32 i = 0; i < GetAnimCount(); ++i) {
        if (m_animMesh->GetAnim(i)->m_nameHash == hash) {
            PlayAnimation(static_cast<s32>(i), loopCount, startTime, speed, blendTime);
            return true;
        }
    }
    return false;
}

bool qmAnimMesh::IsPlayingAnimation(const char* name) const
{
    const granny_animation* animation = GetAnimation(m_currentAnim);
    if (!name || !animation || !animation->Name)
        return false;
    const size_t length = std::strlen(name);
    // The name must be a prefix followed directly by '.'. So "walk" matches "walk.x" but not
    // "walkfast.x" or "walk" alone.
    return std::strncmp(animation->Name, name, length) == 0 && animation->Name[length] == '.';
}

bool qmAnimMesh::IsAnimationFinished() const
{
    for (qmAnimModelInstance* instance = m_instancesHead; instance; instance = instance->m_next) {
        if (!instance->m_primary)
            continue;
        // A loop count of 0 means endless looping, so such a control is never finished. Instances
        // without a primary are ignored, so with no controls at all the result is true.
        if (GrannyGetControlLoopCount(instance->m_primary) == 0 || GrannyGetControlDurationLeft(instance->m_primary) > 0.0f)
            return false;
    }
    return true;
}

f32 qmAnimMesh::GetCurrentAnimationDuration() const
{
    QM_ASSERT_TEXT(m_currentAnim >= 0 && static_cast<u32>(m_currentAnim) < GetAnimCount(), "index < m_numAnims");
    const granny_animation* animation = GetAnimation(m_currentAnim);
    // The result is -1 when there is no current animation.
    return animation ? animation->Duration : -1.0f;
}

void qmAnimMesh::SetAnimationClock(f32 seconds)
{
    // Only primary controls are moved; a fading blend-out keeps its clock.
    for (qmAnimModelInstance* instance = m_instancesHead; instance; instance = instance->m_next)
        if (instance->m_primary)
            GrannySetControlRawLocalClock(instance->m_primary, seconds);
}

void qmAnimMesh::SetAnimationSpeed(f32 speed)
{
    // An explicit speed ends a pending freeze, so Update will not restore the saved speed over it.
    m_freezeTime = 0.0f;
    m_frozenSpeed = 0.0f;
    for (qmAnimModelInstance* instance = m_instancesHead; instance; instance = instance->m_next) {
        if (instance->m_primary)
            GrannySetControlSpeed(instance->m_primary, speed);
        if (instance->m_blendOut)
            GrannySetControlSpeed(instance->m_blendOut, speed);
    }
}

f32 qmAnimMesh::GetAnimationSpeed() const
{
    if (m_currentAnim < 0 || static_cast<u32>(m_currentAnim) >= GetAnimCount())
        return 0.0f;
    f32 speed = 0.0f;
    for (qmAnimModelInstance* instance = m_instancesHead; instance; instance = instance->m_next)
        if (instance->m_primary)
            speed = GrannyGetControlSpeed(instance->m_primary);
    return speed;
}

void qmAnimMesh::FreezeAnimation()
{
    // No speed is recorded here, so only SetAnimationSpeed or FreezeFor's timer resumes playback.
    for (qmAnimModelInstance* instance = m_instancesHead; instance; instance = instance->m_next) {
        if (instance->m_primary)
            GrannySetControlSpeed(instance->m_primary, 0.0f);
        if (instance->m_blendOut)
            GrannySetControlSpeed(instance->m_blendOut, 0.0f);
    }
}

void qmAnimMesh::FreezeFor(f32 seconds)
{
    // Only a freeze that starts from unfrozen records the speed, since a second freeze would
    // record 0. For example, at speed 1, FreezeFor(0.5) saves 1, and FreezeFor(0.2) during it
    // keeps 1 and restarts the timer at 0.2.
    if (m_freezeTime == 0.0f)
        m_frozenSpeed = GetAnimationSpeed();
    m_freezeTime = seconds;
    FreezeAnimation();
}

// ---------------------------------------------------------------- update

void qmAnimMesh::Update(f32 seconds)
{
    s_lastFrameTime = seconds;
    // The world matrix is rebuilt from the local transform with the component's flags, so the
    // no-scale and no-rotate position flags from the constructor apply.
    qmFoundationStack::TransformToMatrix(m_position, m_rotation, m_scale, static_cast<u32>(GetFlags()), m_worldMatrix);
    m_previousModelClock = m_modelClock;
    m_updatedOnce = 1;
    m_modelClock += seconds;
    // The local clock reads 0 this frame unless an instance with a primary sets it below.
    m_localClock = 0.0f;

    if (m_freezeTime != 0.0f) {
        m_freezeTime -= seconds;
        // When the timer runs out, the saved speed returns through SetAnimationSpeed, which also
        // clears the freeze.
        if (m_freezeTime <= 0.0f)
            SetAnimationSpeed(m_frozenSpeed);
    }
    if (m_blendLeft > 0.0f)
        m_blendLeft -= seconds;

    const granny_animation* current = GetAnimation(m_currentAnim);
    const f32 currentDuration = current ? current->Duration : -1.0f;
    // The shared local pose is scratch space; each instance samples into it and leaves its result
    // in its own world pose.
    granny_local_pose* localPose = qmMeshManager::GetSharedLocalPose();
    bool firstPrimary = true;
    for (qmAnimModelInstance* instance = m_instancesHead; instance; instance = instance->m_next) {
        // Instances with no render object and no controls are skipped unless forced.
        if (!instance->m_forceUpdate && instance->m_noRenderObject && !instance->m_primary && !instance->m_blendOut)
            continue;
        if (!instance->m_instance)
            continue;
        // While a blend-out's clock plus this step reaches the current animation's duration, the
        // model clock is not advanced. For example, with duration 1.0, clock 0.99 and step 1/60,
        // the sum is 1.0067, so the clock holds. With no current animation the duration is -1, so
        // any blend-out holds.
        const bool holdClock = instance->m_blendOut &&
                               GrannyGetControlRawLocalClock(instance->m_blendOut) + seconds >= currentDuration;
        if (!holdClock)
            GrannySetModelClock(instance->m_instance, m_modelClock > 0.0f ? m_modelClock : 0.0f);
        // Only the first instance with a primary sets the component's local clocks.
        if (instance->m_primary && firstPrimary) {
            firstPrimary = false;
            m_previousLocalClock = m_localClock;
            m_localClock = GrannyGetControlRawLocalClock(instance->m_primary);
        }
        if (m_blendLeft > 0.0f && instance->m_blendOut && instance->m_primary && m_blendDuration > 0.0f) {
            // The old control's weight falls with the time left. For example, with a 0.25 s blend
            // and 0.1 s left, the old control weighs 0.4 and the new one 0.6.
            const f32 w = m_blendLeft / m_blendDuration;
            GrannySetControlWeight(instance->m_blendOut, w);
            GrannySetControlWeight(instance->m_primary, 1.0f - w);
        }
        // This runs before the pause check, so a cross-fade still ends while paused.
        if (instance->m_blendOut && m_blendLeft <= 0.0f) {
            GrannyFreeControl(instance->m_blendOut);
            instance->m_blendOut = nullptr;
            if (instance->m_primary)
                GrannySetControlWeight(instance->m_primary, 1.0f);
        }
        // When paused, clocks and weights still move but no pose is sampled. Parts keep their last
        // matrices, and m_validPose is left unchanged.
        if (m_paused)
            continue;

        const granny_skeleton* skeleton = GrannyGetSourceSkeleton(instance->m_instance);
        const s32 boneCount = skeleton ? skeleton->BoneCount : 0;
        // With an external pose, sampling is skipped, so the world pose holds whatever was put
        // there.
        if (!m_externalPose && localPose)
            GrannySampleModelAnimationsAccelerated(instance->m_instance, boneCount, instance->m_model->m_initialPlacement,
                                                   localPose, instance->m_worldPose);
        for (qmAnimMeshPart* part = instance->m_partsHead; part; part = part->m_next) {
            qmMatrix44 matrix = m_worldMatrix;
            // A part with a source part, bone map and binding copies each bone's world matrix from
            // the source instance's pose, with bone b taken from source bone m_boneMap[b]. It also
            // uses the source object's world matrix.
            if (part->m_sourcePart && part->m_boneMap && part->m_binding) {
                const qmAnimModelInstance* source = part->m_sourcePart->m_instance;
                if (part->m_sourcePart->m_renderObject)
                    matrix = part->m_sourcePart->m_renderObject->GetWorldMatrix();
                const granny_skeleton* own = GrannyGetMeshBindingToSkeleton(part->m_binding);
                for (s32 b = 0; own && b < own->BoneCount; ++b) {
                    f32* to = GrannyGetWorldPose4x4(instance->m_worldPose, b);
                    const f32* from = source && source->m_validPose
                                          ? GrannyGetWorldPose4x4(source->m_worldPose, part->m_boneMap[b])
                                          : nullptr;
                    QM_ASSERT_TEXT(source && source->m_validPose, "m_validPose", "%s", kNoPoseMessage);
                    if (!to)
                        continue;
                    for (u32 e = 0; e < 16; ++e)
                        to[e] = from ? from[e] : ((e % 5 == 0) ? 1.0f : 0.0f);
                }
            }
            // The callback runs after the pose is final and before the composite buffer is built,
            // so changes it makes to the pose are drawn.
            if (m_poseCallback)
                m_poseCallback->OnPartPosed(part);
            if (part->m_binding) {
                // The part's bones from the world pose are written into the render object's matrix
                // palette. The target is null for parts with no render object.
                GrannyBuildIndexedCompositeBuffer(
                    GrannyGetMeshBindingToSkeleton(part->m_binding), instance->m_worldPose,
                    GrannyGetMeshBindingToBoneIndices(part->m_binding), GrannyGetMeshBindingBoneCount(part->m_binding),
                    part->m_renderObject ? part->m_renderObject->GetBoneMatrices() : nullptr);
            }
            if (part->m_renderObject) {
                part->m_renderObject->SetWorldMatrixAll(matrix);
                part->m_renderObject->CountUpdate();
            }
            if (instance->m_primary)
                m_loopIndex = GrannyGetControlLoopIndex(instance->m_primary);
        }
        // The pose counts as valid even when an external pose took the place of sampling.
        instance->m_validPose = 1;
    }

    // Pass membership follows visibility every frame. This is where a shown mesh, or one given a
    // new pass, joins it.
    if (m_visible)
        AddToPasses(3);
    else
        RemoveFromPasses(3);
    // Bounds are retried every frame until the bounding-box part has a valid pose.
    if (m_boundsNeedRefresh)
        UpdateBounds();
}

// ---------------------------------------------------------------- bounds

void qmAnimMesh::UpdateBounds()
{
    if (!m_boundsFromBoundingBox) {
        // Per-part bounds are set only once; later calls do nothing.
        if (m_partBoundsDone)
            return;
        m_partBoundsDone = 1;
        for (qmAnimModelInstance* instance = m_instancesHead; instance; instance = instance->m_next)
            for (qmAnimMeshPart* part = instance->m_partsHead; part; part = part->m_next) {
                const granny_mesh* mesh = part->m_mesh ? part->m_mesh->m_grannyMesh : nullptr;
                const f32* min = mesh ? FindFloats(mesh->ExtendedData, "MinPosition") : nullptr;
                const f32* max = mesh ? FindFloats(mesh->ExtendedData, "MaxPosition") : nullptr;
                // A part missing either member, or its render object, keeps the bounds it had.
                if (min && max && part->m_renderObject)
                    part->m_renderObject->SetBounds(qmVec(min[0], min[1], min[2]), qmVec(max[0], max[1], max[2]));
            }
        return;
    }

    // If no source below supplies a box, every render object gets a zero box.
    qmVec min(0.0f, 0.0f, 0.0f), max(0.0f, 0.0f, 0.0f);
    // The part named "bounding_box" joined with the current animation's name is used; for an
    // animation named "jump", that is "bounding_boxjump".
    if (qmAnimMeshPart* box = FindPartForAnimation("bounding_box")) {
        const granny_mesh* mesh = box->m_mesh ? box->m_mesh->m_grannyMesh : nullptr;
        if (mesh && mesh->BoneBindingCount > 0 && mesh->BoneBindings) {
            const granny_bone_binding& binding = mesh->BoneBindings[0];
            min = qmVec(binding.OBBMin[0], binding.OBBMin[1], binding.OBBMin[2]);
            max = qmVec(binding.OBBMax[0], binding.OBBMax[1], binding.OBBMax[2]);
        }
        // Only the rotation of the part's bone 0 is applied. Its columns are normalised, and
        // translation and scale are dropped.
        if (box->m_instance->m_validPose) {
            qmMatrix44 bone;
            box->GetBoneMatrix(bone, 0, true, false);
            qmMatrix44 rotation;
            for (u32 c = 0; c < 3; ++c) {
                // This is the length of column c of the 3x3 part. A zero-length column becomes
                // zero rather than dividing by zero.
                const f32 length = std::sqrt(bone.m[c] * bone.m[c] + bone.m[4 + c] * bone.m[4 + c] +
                                             bone.m[8 + c] * bone.m[8 + c]);
                const f32 scale = length > 0.0f ? 1.0f / length : 0.0f;
                for (u32 r = 0; r < 3; ++r)
                    rotation.m[4 * r + c] = bone.m[4 * r + c] * scale;
            }
            qmMatrix44::RotateVector(rotation, min, min);
            qmMatrix44::RotateVector(rotation, max, max);
            m_boundsNeedRefresh = 0;
        } else {
            // Without a pose the box stays unrotated, and Update calls this again until a pose
            // exists.
            m_boundsNeedRefresh = 1;
        }
        // The component's position is subtracted from both corners whether or not the box was
        // rotated.
        min = min - m_position;
        max = max - m_position;
    } else if (GetAnimCount() == 0) {
        // A model without animations: the boxes of its meshes' bone bindings
        // in the rest pose.
        bool first = true;
        for (qmAnimModelInstance* instance = m_instancesHead; instance; instance = instance->m_next)
            for (qmAnimMeshPart* part = instance->m_partsHead; part; part = part->m_next)
                AddRestBounds(part, min, max, first);
    } else {
        // With no current animation, as during construction, animation 0's data is used.
        const s32 index = m_currentAnim < 0 ? 0 : m_currentAnim;
        QM_ASSERT_TEXT(static_cast<u32>(index) < GetAnimCount(), "index < m_numAnims");
        const granny_animation* animation = GetAnimation(index);
        granny_variant minMember = {}, maxMember = {};
        // The animation's extended data must carry MinPosition and MaxPosition as arrays of
        // exactly one element, each read as three floats.
        if (animation && animation->ExtendedData.Type &&
            GrannyFindMatchingMember(animation->ExtendedData.Type, animation->ExtendedData.Object, "MinPosition",
                                     &minMember) &&
            GrannyFindMatchingMember(animation->ExtendedData.Type, animation->ExtendedData.Object, "MaxPosition",
                                     &maxMember) &&
            minMember.Object && maxMember.Object) {
            const granny_array_reference* minArray = static_cast<const granny_array_reference*>(minMember.Object);
            const granny_array_reference* maxArray = static_cast<const granny_array_reference*>(maxMember.Object);
            QM_ASSERT_TEXT(minArray->Count == 1 && maxArray->Count == 1, "minCount == 1 && maxCount == 1");
            if (minArray->Count == 1 && maxArray->Count == 1 && minArray->Array && maxArray->Array) {
                const f32* lo = static_cast<const f32*>(minArray->Array);
                const f32* hi = static_cast<const f32*>(maxArray->Array);
                min = qmVec(lo[0], lo[1], lo[2]);
                max = qmVec(hi[0], hi[1], hi[2]);
            }
        }
    }
    // Every render object receives the same box.
    for (qmRenderObjectListNode* node = m_renderObjects.m_head; node; node = node->m_next)
        AnimMeshObjectOf(node)->SetBounds(min, max);
}

// ---------------------------------------------------------------- appearance

void qmAnimMesh::SetAlpha(f32 alpha)
{
    // The value is clamped before it is stored, so 1.5 is stored as 1. It is then pushed to every
    // render object.
    m_alpha = alpha < 0.0f ? 0.0f : (alpha > 1.0f ? 1.0f : alpha);
    for (qmRenderObjectListNode* node = m_renderObjects.m_head; node; node = node->m_next)
        AnimMeshObjectOf(node)->SetAlpha(m_alpha);
}

void qmAnimMesh::SetPrimaryColor(u32 colour)
{
    // The colour is stored on the component and copied to every render object.
    m_primaryColour = colour;
    for (qmRenderObjectListNode* node = m_renderObjects.m_head; node; node = node->m_next)
        AnimMeshObjectOf(node)->m_primaryColour = colour;
}

void qmAnimMesh::SetSecondaryColor(u32 colour)
{
    m_secondaryColour = colour;
    for (qmRenderObjectListNode* node = m_renderObjects.m_head; node; node = node->m_next)
        AnimMeshObjectOf(node)->m_secondaryColour = colour;
}

void qmAnimMesh::SetLightMask(u32 mask)
{
    // The appearance helpers apply one setting to every object in the list.
    qmMeshObjectAppearance::SetLightMask(m_renderObjects, mask);
}

void qmAnimMesh::SetLightTint(f32 r, f32 g, f32 b, f32 a)
{
    qmMeshObjectAppearance::SetLightTint(m_renderObjects, r, g, b, a);
}

void qmAnimMesh::SetDofMultiplier(f32 multiplier)
{
    qmMeshObjectAppearance::SetDofMultiplier(m_renderObjects, multiplier);
}

void qmAnimMesh::SetShadingIndex(u8 index)
{
    qmMeshObjectAppearance::SetShadingIndex(m_renderObjects, index);
}

void qmAnimMesh::SetShadingValue(f32 value)
{
    qmMeshObjectAppearance::SetShadingValue(m_renderObjects, value);
}

void qmAnimMesh::SetDrawFlags(u32 bits, bool on)
{
    qmMeshObjectAppearance::SetDrawFlags(m_renderObjects, bits, on);
}

void qmAnimMesh::SetViewZOffset(f32 offset, u8 mode)
{
    // Each render object gets the same offset and mode.
    for (qmRenderObjectListNode* node = m_renderObjects.m_head; node; node = node->m_next)
        AnimMeshObjectOf(node)->SetViewZOffset(offset, mode);
}

void qmAnimMesh::EnableMirrorCullFlip()
{
    // This only sets the mirror flag; nothing shown clears it.
    for (qmRenderObjectListNode* node = m_renderObjects.m_head; node; node = node->m_next)
        AnimMeshObjectOf(node)->m_mirror = 1;
}

// ---------------------------------------------------------------- parts

qmAnimMeshPart* qmAnimMesh::FindPart(const char* name) const
{
    // The tables are missing when there are no parts or an allocation failed.
    if (!name || !m_partHashes || !m_partPointers)
        return nullptr;
    const u32 hash = AnimMeshNameHash(name);
    // This is a linear scan in instance-then-part order, and the first matching hash wins.
    for (u32 i = 0; i < m_numParts; ++i)
        if (m_partHashes[i] == hash)
            return m_partPointers[i];
    return nullptr;
}

bool qmAnimMesh::JoinAnimationName(const char* prefix, char* buffer) const
{
    // There is no name to join without a current animation.
    if (m_currentAnim < 0 || static_cast<u32>(m_currentAnim) >= GetAnimCount())
        return false;
    const granny_animation* animation = GetAnimation(m_currentAnim);
    if (!animation || !animation->Name || !prefix)
        return false;
    const size_t prefixLength = std::strlen(prefix);
    const size_t nameLength = std::strlen(animation->Name);
    // The joined name and its terminator must fit. A 10-character prefix and a 20-character name
    // need 31 bytes, so the call fails if kMaxNameBuffer is 30 or less.
    if (prefixLength + nameLength >= kMaxNameBuffer)
        return false;
    std::memcpy(buffer, prefix, prefixLength);
    // The name's terminator is copied too, which ends the joined string.
    std::memcpy(buffer + prefixLength, animation->Name, nameLength + 1);
    return true;
}

qmAnimMeshPart* qmAnimMesh::FindPartForAnimation(const char* prefix) const
{
    char buffer[kMaxNameBuffer];
    return JoinAnimationName(prefix, buffer) ? FindPart(buffer) : nullptr;
}

u32 qmAnimMesh::FindPartsByMeshName(const char* name, qmAnimMeshPart** out, u32 maximum) const
{
    u32 count = 0;
    if (!name)
        return 0;
    // Unlike FindPart, this compares full names with strcmp and collects up to maximum parts, so
    // out must hold that many.
    for (qmAnimModelInstance* instance = m_instancesHead; instance; instance = instance->m_next)
        for (qmAnimMeshPart* part = instance->m_partsHead; part && count < maximum; part = part->m_next)
            if (std::strcmp(part->GetName(), name) == 0)
                out[count++] = part;
    return count;
}

u32 qmAnimMesh::FindPartsForAnimation(const char* prefix, qmAnimMeshPart** out, u32 maximum) const
{
    char buffer[kMaxNameBuffer];
    return JoinAnimationName(prefix, buffer) ? FindPartsByMeshName(buffer, out, maximum) : 0;
}

qmAnimMeshPart* qmAnimMesh::GetFirstPart() const
{
    // The result is the first part of the first instance that has parts.
    for (qmAnimModelInstance* instance = m_instancesHead; instance; instance = instance->m_next)
        if (instance->m_partsHead)
            return instance->m_partsHead;
    return nullptr;
}

const char* qmAnimMeshPart::GetName() const
{
    const granny_mesh* mesh = m_mesh ? m_mesh->m_grannyMesh : nullptr;
    // A part without a mesh or mesh name is named "", which is also what the part table hashed for
    // it.
    return mesh && mesh->Name ? mesh->Name : "";
}

s32 qmAnimMeshPart::FindBone(const char* name) const
{
    const granny_skeleton* skeleton = m_binding ? GrannyGetMeshBindingToSkeleton(m_binding) : nullptr;
    granny_int32 bone = -1;
    // The result is -1 for a part without a binding, a null name, or a name the skeleton lacks.
    if (!skeleton || !name || !GrannyFindBoneByName(skeleton, name, &bone))
        return -1;
    return bone;
}

qmMatrix44& qmAnimMeshPart::GetBoneMatrix(qmMatrix44& out, s32 bone, bool transpose, bool applyWorld) const
{
    // Identity is set first, so every failure below returns identity.
    out.SetIdentity();
    const granny_skeleton* skeleton = m_binding ? GrannyGetMeshBindingToSkeleton(m_binding) : nullptr;
    const bool known = skeleton && bone >= 0 && bone < skeleton->BoneCount;
    QM_ASSERT_TEXT(known, "bone >= 0 && bone < boneCount",
                   "qmAnimMeshPart::GetBoneMatrix(ERROR) : %d is no bone of the skeleton of %s", bone, GetName());
    if (!known)
        return out;
    QM_ASSERT_TEXT(m_instance->m_validPose, "m_validPose", "%s", kNoPoseMessage);
    // The pose is read only after Update has sampled the instance.
    const f32* pose = m_instance->m_validPose ? GrannyGetWorldPose4x4(m_instance->m_worldPose, bone) : nullptr;
    if (!pose)
        return out;
    std::memcpy(out.m, pose, sizeof(out.m));
    // Transposing converts the stored matrix to the engine's layout. applyWorld then multiplies
    // the component's world matrix on the left.
    if (transpose)
        qmMatrix44::Transpose(out, out);
    if (applyWorld && m_instance->m_worldMatrix)
        qmMatrix44::Multiply(*m_instance->m_worldMatrix, out, out);
    return out;
}

qmMatrix44& qmAnimMeshPart::GetBoneMatrixByName(qmMatrix44& out, const char* name, bool transpose,
                                                bool applyWorld) const
{
    const s32 bone = FindBone(name);
    if (bone < 0) {
        // An unknown name reports and gives identity without calling GetBoneMatrix.
        QM_ASSERT_TEXT(false, "bone != -1", "qmAnimMeshPart::GetBoneMatrixByName(ERROR) : %s has no bone named %s",
                       GetName(), name ? name : "");
        out.SetIdentity();
        return out;
    }
    return GetBoneMatrix(out, bone, transpose, applyWorld);
}

void qmAnimMeshPart::GetBoneTransform(s32 bone, bool applyWorld, qmQuaternion* rotation, qmVec* position,
                                      qmVec* scale) const
{
    qmMatrix44 m;
    // The matrix is transposed, so translation sits in elements 3, 7 and 11 and the columns of the
    // 3x3 part hold the axes.
    GetBoneMatrix(m, bone, true, applyWorld);
    if (position)
        *position = qmVec(m.m[3], m.m[7], m.m[11]);
    f32 lengths[3];
    for (u32 c = 0; c < 3; ++c)
        lengths[c] = std::sqrt(m.m[c] * m.m[c] + m.m[4 + c] * m.m[4 + c] + m.m[8 + c] * m.m[8 + c]);
    if (scale)
        *scale = qmVec(lengths[0], lengths[1], lengths[2]);
    if (rotation) {
        // Translation is cleared and each column divided by its length, leaving a pure rotation. A
        // zero-length column becomes zero.
        qmMatrix44 r = m;
        r.m[3] = r.m[7] = r.m[11] = 0.0f;
        for (u32 c = 0; c < 3; ++c)
            for (u32 row = 0; row < 3; ++row)
                r.m[4 * row + c] = lengths[c] > 0.0f ? m.m[4 * row + c] / lengths[c] : 0.0f;
        *rotation = qmQuaternion::FromMatrix(r);
    }
}

const qmMeshPropertyTrack* qmAnimMeshPart::FindPropertyTrack(const char* name) const
{
    if (!name || !m_mesh)
        return nullptr;
    // This is a linear scan with exact name comparison; the first track of that name wins.
    for (u32 i = 0; i < m_mesh->m_numPropertyTracks; ++i) {
        const qmMeshPropertyTrack& track = m_mesh->m_propertyTracks[i];
        if (track.m_name && std::strcmp(track.m_name, name) == 0)
            return &track;
    }
    return nullptr;
}

// The result is the last key whose time, less the start offset, is at or before the primary's raw
// clock, and windowStart is that key's time. For example, with keys 0, 0.5 and 1 and clock 0.7,
// the result is key 1 and window 0.5. With a first key at 0.2 and clock 0.1, the result is -1 and
// window 0. It is also -1 without a track or primary.
s32 qmAnimMeshPart::WalkKeys(const qmMeshPropertyTrack* track, f32* windowStart) const
{
    *windowStart = 0.0f;
    if (!track || !m_instance->m_primary)
        return -1;
    const f32 clock = GrannyGetControlRawLocalClock(m_instance->m_primary);
    const f32 offset = m_instance->m_startOffset;
    f32 w = 0.0f;
    s32 last = -1;
    for (u32 i = 0; i < track->m_numKeys; ++i) {
        const f32 t = track->m_keyTimes[i] - offset;
        // The loop stops at the first key after the clock. If the clock is past every key, the
        // last key is chosen.
        if (w <= clock && clock < t)
            break;
        w = t;
        last = static_cast<s32>(i);
    }
    *windowStart = w;
    return last;
}

f32 qmAnimMeshPart::GetPropertyWindowStart(const qmMeshPropertyTrack* track) const
{
    f32 w;
    WalkKeys(track, &w);
    return w;
}

u8 qmAnimMeshPart::GetValueAtAnimTime(const qmMeshPropertyTrack* track) const
{
    f32 w;
    const s32 last = WalkKeys(track, &w);
    // The values hold one byte per key. Before the first key, or past the stored bytes, the result
    // is 0.
    if (last < 0 || static_cast<u32>(last) >= track->m_valueBytes)
        return 0;
    return track->m_values[last];
}

const char* qmAnimMeshPart::GetStringAtAnimTime(const qmMeshPropertyTrack* track) const
{
    f32 w;
    const s32 last = WalkKeys(track, &w);
    if (last < 0)
        return "";
    // The strings lie one after another; a block that ends early gives "".
    u32 at = 0;
    // The loop skips one NUL-terminated string per earlier key. For example, with bytes "a\0bc\0"
    // and key 1, it moves past "a" to offset 2.
    for (s32 i = 0; i < last; ++i) {
        while (at < track->m_valueBytes && track->m_values[at] != 0)
            ++at;
        if (at >= track->m_valueBytes)
            return "";
        ++at;
    }
    // The chosen string must end inside the block, or "" is returned. In the example, the NUL at
    // offset 4 makes the result "bc".
    const void* end = at < track->m_valueBytes ? std::memchr(track->m_values + at, 0, track->m_valueBytes - at) : nullptr;
    return end ? reinterpret_cast<const char*>(track->m_values + at) : "";
}
