// qmAnimMesh: the component that shows and animates a model.
//
// It instantiates every model of an animated mesh resource, makes one render
// object (qmRenderObjectGAnimMesh) per drawable mesh, plays animations by
// index or by name with cross-fades, loop counts, speed and timed freezes,
// samples the skeleton every Update, builds the bone matrices the render
// objects upload, keeps its render objects in an opaque and a translucent
// pass while visible, computes bounds, and answers queries about parts,
// bones and property tracks.
//
// Cross-fade: PlayAnimation with a blend time keeps the playing control as
// the blend-out control (held on its last frame); while the blend runs the
// old control weighs (blend left / blend time) and the new one the rest;
// when it ends the old control is freed and the new one weighs 1.
//
// Animation names: a resource stores the hash of each animation's name up
// to its first "."; PlayAnimationByName("run") finds "run.gr2", and
// IsPlayingAnimation("run") holds for "run.gr2" but not "runfast.gr2" or
// "run".
//
// A model without animations is shown in its rest pose with bounds from its
// meshes. A bone query for a name the skeleton lacks is reported and gives
// the identity, as does one before the first sampled pose.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "math/qmMatrix44.h"
#include "math/qmQuaternion.h"
#include "math/qmVec.h"
#include "render/qmMeshManager.h"
#include "render/qmRenderObject.h"

class qmAnimMesh;
class qmRenderObjectGAnimMesh;
class qmRenderPass;
struct granny_control;
struct granny_mesh_binding;
struct granny_model_instance;
struct granny_world_pose;

struct qmAnimModelInstance;

// One mesh of a model instance.
struct qmAnimMeshPart {
    qmAnimMeshPart* m_next;
    f32 m_size[3];    // the first bone binding's box: size and centre
    f32 m_centre[3];
    u8 m_passMask;    // pass types its render object is in
    qmAnimModelInstance* m_instance;
    const qmMeshManager::AnimMesh::Mesh* m_mesh;
    granny_mesh_binding* m_binding;
    qmRenderObjectGAnimMesh* m_renderObject;  // null for property meshes
    // Attached parts take their bones from the source part's instance
    // (bone i of this part's skeleton = m_boneMap[i] there). Owner-supplied;
    // the map is freed with the part.
    qmAnimMeshPart* m_sourcePart;
    s32* m_boneMap;

    const char* GetName() const;
    // The bone's index in the binding's skeleton, or -1.
    s32 FindBone(const char* name) const;
    // The bone's world matrix, transposed into the engine's layout when
    // asked and placed by the component's world matrix (world x bone) when
    // asked. A bone outside the skeleton or a model without a sampled pose
    // is reported and gives the identity.
    qmMatrix44& GetBoneMatrix(qmMatrix44& out, s32 bone, bool transpose, bool applyWorld) const;
    qmMatrix44& GetBoneMatrixByName(qmMatrix44& out, const char* name, bool transpose, bool applyWorld) const;
    // Each output may be null.
    void GetBoneTransform(s32 bone, bool applyWorld, qmQuaternion* rotation, qmVec* position, qmVec* scale) const;

    const qmMeshPropertyTrack* FindPropertyTrack(const char* name) const;
    // The start of the key window that holds the primary control's clock.
    f32 GetPropertyWindowStart(const qmMeshPropertyTrack* track) const;
    u8 GetValueAtAnimTime(const qmMeshPropertyTrack* track) const;
    const char* GetStringAtAnimTime(const qmMeshPropertyTrack* track) const;

private:
    // The index of the last key passed at the current clock (-1: none), and
    // the window start.
    s32 WalkKeys(const qmMeshPropertyTrack* track, f32* windowStart) const;
};

// One model of the resource, instanced.
struct qmAnimModelInstance {
    qmAnimModelInstance* m_next;
    qmAnimMeshPart* m_partsHead;
    qmAnimMeshPart* m_partsTail;
    u32 m_numParts;
    const qmMeshManager::AnimMesh::Model* m_model;
    granny_model_instance* m_instance;
    granny_control* m_primary;
    granny_control* m_blendOut;
    granny_world_pose* m_worldPose;
    const qmMatrix44* m_worldMatrix;
    f32 m_startOffset;
    u8 m_noRenderObject;
    u8 m_forceUpdate;
    u8 m_validPose;
};

// Called with each part once its pose is complete (second virtual slot).
class qmAnimMeshPoseCallback {
public:
    virtual ~qmAnimMeshPoseCallback() = default;
    virtual void OnPartPosed(qmAnimMeshPart* part) = 0;
};

// A cross-fade time for one pair of animations.
struct qmAnimMeshBlend {
    s32 m_from;
    s32 m_to;
    f32 m_time;
};

enum { kqmAnimMeshRenderPass_Opaque = 0, kqmAnimMeshRenderPass_Translucent = 1, kqmAnimMeshRenderPass_Count = 2 };

class qmAnimMesh : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)
public:
    static constexpr u32 kMaxNameBuffer = 256;

    qmAnimMesh(const char* name, qmRenderPass* opaque, qmRenderPass* translucent, const char* const* animNames,
               u32 numAnimNames, bool async);
    ~qmAnimMesh() override;

    void Update(f32 seconds) override;
    virtual void SetRenderPass(qmRenderPass* pass, u32 passType);
    virtual void AddToPasses(u32 mask);
    virtual void RemoveFromPasses(u32 mask);
    void SetVisible(bool visible);
    bool IsVisible() const { return m_visible != 0; }
    u8 GetPassesEntered() const { return m_passesEntered; }

    // ---- animation
    // Loop count 0 plays forever; blend time 0 takes the blend table's time.
    void PlayAnimation(s32 index, s32 loopCount, f32 startTime, f32 speed, f32 blendTime);
    bool PlayAnimationByName(const char* name, s32 loopCount, f32 startTime, f32 speed, f32 blendTime);
    bool IsPlayingAnimation(const char* name) const;
    bool IsAnimationFinished() const;
    f32 GetCurrentAnimationDuration() const;
    s32 GetCurrentAnimation() const { return m_currentAnim; }
    // The loop the current animation is in (0 for the first, as the last
    // Update saw it; PlayAnimation starts again from 0).
    s32 GetLoopIndex() const { return m_loopIndex; }
    u32 GetAnimCount() const;
    f32 GetBlendTime(s32 from, s32 to) const;
    void SetBlendTable(const qmAnimMeshBlend* blends, u32 count)
    {
        m_blendTable = blends;
        m_numBlends = count;
    }
    void SetAnimationClock(f32 seconds);
    void SetAnimationSpeed(f32 speed);
    f32 GetAnimationSpeed() const;
    void FreezeAnimation();
    void FreezeFor(f32 seconds);
    f32 GetModelClock() const { return m_modelClock; }
    f32 GetLocalClock() const { return m_localClock; }

    // ---- appearance (every render object)
    void SetAlpha(f32 alpha);
    f32 GetAlpha() const { return m_alpha; }
    void SetPrimaryColor(u32 colour);
    void SetSecondaryColor(u32 colour);
    void SetLightMask(u32 mask);
    void SetLightTint(f32 r, f32 g, f32 b, f32 a);
    void SetDofMultiplier(f32 multiplier);
    void SetShadingIndex(u8 index);
    void SetShadingValue(f32 value);
    void SetDrawFlags(u32 bits, bool on);
    void SetViewZOffset(f32 offset, u8 mode);
    void EnableMirrorCullFlip();

    // ---- parts
    qmAnimMeshPart* FindPart(const char* name) const;
    qmAnimMeshPart* FindPartForAnimation(const char* prefix) const;
    u32 FindPartsByMeshName(const char* name, qmAnimMeshPart** out, u32 maximum) const;
    u32 FindPartsForAnimation(const char* prefix, qmAnimMeshPart** out, u32 maximum) const;
    qmAnimMeshPart* GetFirstPart() const;
    u32 GetPartCount() const { return m_numParts; }
    qmAnimModelInstance* GetFirstInstance() const { return m_instancesHead; }
    u32 GetRenderObjectCount() const { return m_renderObjects.m_count; }
    qmRenderObjectGAnimMesh* GetRenderObject(u32 index) const;
    const qmMatrix44& GetWorldMatrix() const { return m_worldMatrix; }
    qmMeshManager::AnimMesh* GetResource() const { return m_animMesh; }
    void UpdateBounds();

    void SetPoseCallback(qmAnimMeshPoseCallback* callback) { m_poseCallback = callback; }
    void SetPaused(bool paused) { m_paused = paused ? 1 : 0; }
    void SetExternalPose(bool external) { m_externalPose = external ? 1 : 0; }
    void SetBoundsFromBoundingBox(bool on) { m_boundsFromBoundingBox = on ? 1 : 0; }

    qmQuaternion m_rotation;
    qmVec m_scale;
    qmVec m_position;

private:
    // The current animation's name joined behind prefix; false when there is
    // no current animation or it does not fit.
    bool JoinAnimationName(const char* prefix, char* buffer) const;
    const granny_animation* GetAnimation(s32 index) const;
    void SetPartBounds(qmAnimMeshPart* part);

    u8 m_passesEntered;
    u8 m_visible;
    u8 m_paused;
    u8 m_updatedOnce;
    u8 m_externalPose;
    qmRenderPass* m_passes[kqmAnimMeshRenderPass_Count];
    qmMeshManager::AnimMesh* m_animMesh;
    f32 m_modelClock;
    f32 m_previousModelClock;
    qmMatrix44 m_worldMatrix;
    s32 m_currentAnim;
    s32 m_loopIndex;
    s32 m_loopCount;
    qmRenderObjectList m_renderObjects;
    f32 m_localClock;
    f32 m_previousLocalClock;
    f32 m_longestCycle;
    f32 m_freezeTime;
    f32 m_frozenSpeed;
    f32 m_blendLeft;
    f32 m_blendDuration;
    f32 m_alpha;
    u32 m_primaryColour;
    u32 m_secondaryColour;
    u8 m_boundsFromBoundingBox;
    u8 m_partBoundsDone;
    u8 m_boundsNeedRefresh;
    // The part table: the name hash of every part's mesh, and the parts, in
    // instance and part order.
    u32* m_partHashes;
    qmAnimMeshPart** m_partPointers;
    u32 m_numParts;
    const qmAnimMeshBlend* m_blendTable;
    u32 m_numBlends;
    qmAnimMeshPoseCallback* m_poseCallback;
    qmAnimModelInstance* m_instancesHead;
    qmAnimModelInstance* m_instancesTail;
    u32 m_numInstances;

    // The last frame time an Update saw (PlayAnimation sets the clock one
    // frame back from the start time with it).
    static f32 s_lastFrameTime;
};
