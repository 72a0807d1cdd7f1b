// qmAnimInstance: the component that shows one 2D animation. It holds a
// reference to the qmAnim of an ".anb" file, plays one of its sequences with
// a qmAnimSeq, keeps the frame on show acquired, and draws it through its
// embedded qmRenderObjectAnim2d in a render pass.
//
// Game code plays sequences by name (PlaySequenceFormatted), asks whether a
// sequence has finished, reads the named properties of the frame on show
// and changes tint, alpha, blending and lighting.
//
// Update, each frame: (1) the frame of the current sequence frame becomes
// the one on show (the old one released, the new one acquired, the render
// object's bounds set to its rectangle); (2) the local transform is composed
// on the foundation stack into the world transform, and the render offset
// with it into the render object's matrix; (3) the sequence advances, so the
// frame shown is the one current before this update's step; (4) the render
// object joins or leaves its pass as the instance is shown or hidden; (5) a
// quad-per-frame file draws only the quad of the advanced frame.
//
// Property look-up, first hit wins: the sequence frame's table, the
// sequence's, the frame resource's, then the file's.
//
// The refraction flag and other draw flags exclude each other, and so do the
// two lightings; the setters report a forbidden combination and change
// nothing then. Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "math/qmMatrix44.h"
#include "math/qmQuaternion.h"
#include "math/qmVec.h"
#include "render/qmAnim.h"
#include "render/qmAnimSeq.h"
#include "render/qmRenderObjectAnim2d.h"

class qmAnimFrame;
class qmRenderPass;

class qmAnimInstance : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)
public:
    static constexpr u32 kNameBufferSize = 64;

    // No pass and cache group 0: for embedded instances that set a pass later.
    qmAnimInstance();
    qmAnimInstance(qmRenderPass* pass, s32 cacheGroup);
    ~qmAnimInstance() override;

    void Update(f32 seconds) override;

    // ---------------------------------------------------------------- playing
    // Takes the file's qmAnim (the instance's cache group), then lets the
    // previous one go, so switching sequences of one file never unloads it.
    // The sequence is the file's first (useFirstSequence) or the one with the
    // name hash (none: assertion "seq"). play false holds the start frame.
    void PlaySequence(const char* fileName, bool useFirstSequence, u32 nameHash, s32 loops = -1, bool play = true,
                      u32 startFrame = 0, u32 loopStartFrame = 0, f32 speed = 1.0f);
    // The sequence at an index of the file's sequence table.
    void PlaySequenceByIndex(const char* fileName, u32 index, s32 loops = -1, bool play = true, u32 startFrame = 0,
                             u32 loopStartFrame = 0, f32 speed = 1.0f);
    // By name ("idle", "walk"): the name (plain text of at most 63
    // characters) is kept in the name buffer and its hash plays.
    void PlaySequenceFormatted(const char* fileName, const char* sequenceName, s32 loops = -1, bool play = true,
                               u32 startFrame = 0, u32 loopStartFrame = 0, f32 speed = 1.0f);
    // A random frame of the playing sequence, frame time 0.
    void SetRandomFrame();
    void Restart(u32 frameIdx) { m_sequence.Restart(frameIdx); }
    void SubtractTime(f32 seconds) { m_sequence.SubtractTime(seconds); }
    void SetSpeed(f32 speed) { m_sequence.SetSpeed(speed); }
    // Lets the frame on show and the animation go; nothing is drawn after.
    void ReleaseAnim();

    // ---------------------------------------------------------------- queries
    bool IsSequenceFinished() const;
    bool IsPlayingSequence(const char* name) const;
    bool HasSequence(const char* name) const;
    u32 GetFrameIndex() const;
    // The frame resource of the current sequence frame.
    u32 GetCurrentFrameResource() const;
    // Durations of frames 0..index-1 of the sequence (0 without one).
    f32 GetTimeAtFrame(u32 seqFrameIdx) const;
    // All frame durations; withLoops: times the loops played and to play
    // (-1 for endless loops).
    f32 GetSequenceDuration(bool withLoops) const;
    // Of the frame on show, in world units: (width, height, 0), (x0, y0, 0)
    // and the rectangle's centre.
    qmVec GetFrameSize() const;
    qmVec GetFrameOffset() const;
    qmVec GetFrameCenter() const;
    // Frame index -1: the current frame. Null when no table has it.
    qmAnbProperty FindProperty(u32 nameHash, s32 frameIdx = -1) const;
    qmAnbProperty FindPropertyByName(const char* name, s32 frameIdx = -1) const;
    // The local position plus a point property's (x, y) in world units;
    // scale, rotation and mirroring are not applied.
    qmVec GetPropertyPosition(const char* name) const;

    qmAnim* GetAnim() const { return m_anim.Get(); }
    const qmAnimSeq& GetSequence() const { return m_sequence; }
    u32 GetSequenceNameHash() const { return m_sequenceNameHash; }
    const char* GetSequenceName() const { return m_nameBuffer; }
    qmAnimFrame* GetFrameOnShow() const { return m_renderObject.m_frame; }

    // ---------------------------------------------------------------- appearance
    // all: the whole colour word; else B, G and R (alpha kept).
    void SetColor(u32 colour, bool all);
    void SetColorOverride(u32 colour);
    void SetColorParam(u32 colour);
    u32 GetColor() const { return m_renderObject.m_color; }
    // Clamped to 0..1; the alpha byte is the value x 255, truncated.
    void SetAlpha(f32 alpha);
    f32 GetAlpha() const;
    // override false: the pass's blending; else forced on or off.
    void EnableBlending(bool override, bool enable);
    void EnableAdditiveBlend(bool enable);
    // Registers the render object's light receiver (or lets it go).
    void Enable3DLighting(bool enable);
    void SetUVExtents(f32 uMin, f32 uMax, f32 vMin, f32 vMax);
    void SetViewZOffset(f32 offset, u8 mode);
    f32 GetViewZOffset() const { return m_renderObject.m_viewZOffset; }
    void SetDofMultiplier(f32 multiplier) { m_renderObject.m_dofMultiplier = multiplier; }
    void SetDynamicFrames(u8 dynamic) { m_dynamicFrames = dynamic; }
    // Hiding leaves the pass at once; showing takes effect at the next Update.
    void SetVisible(bool visible);
    bool IsVisible() const { return m_visible != 0; }
    // Leaves the old pass at once; joins the new one at the next Update.
    void SetRenderPass(qmRenderPass* pass);
    qmRenderPass* GetRenderPass() const { return m_renderPass; }
    bool IsInPass() const { return m_inPass != 0; }

    const qmVec& GetWorldPosition() const { return m_worldPosition; }
    const qmQuaternion& GetWorldRotation() const { return m_worldRotation; }
    const qmVec& GetWorldScale() const { return m_worldScale; }
    const qmMatrix44& GetWorldMatrix() const { return m_worldMatrix; }

    qmAnimResourceRef m_anim;
    qmAnimSeq m_sequence;
    u32 m_sequenceNameHash;
    qmVec m_position;
    qmVec m_scale;
    qmQuaternion m_rotation;
    qmVec m_worldPosition;
    qmQuaternion m_worldRotation;
    qmVec m_worldScale;
    qmMatrix44 m_worldMatrix;
    qmVec m_renderOffsetPosition;
    qmQuaternion m_renderOffsetRotation;
    qmVec m_renderOffsetScale;
    u8 m_visible;
    u8 m_dynamicFrames;
    qmRenderPass* m_renderPass;
    s32 m_cacheGroup;
    u8 m_inPass;
    qmRenderObjectAnim2d m_renderObject;
    char m_nameBuffer[kNameBufferSize];

private:
    // Starts the player on a sequence of the animation now held.
    void StartSequence(const qmAnbSequence& sequence, u32 nameHash, s32 loops, bool play, u32 startFrame,
                       u32 loopStartFrame, f32 speed);
    // The frame to show changes: the old one released, the new one acquired.
    void ShowFrame(qmAnimFrame* frame);
    void LeavePass();
    // The refraction flag is clear (reported with the setter's message).
    bool RefractionOff(const char* message) const;
    // A checked file held (its sequences and frames can be read).
    bool HasAnb() const { return m_anim.Get() && !m_anim->GetAnb().IsNull(); }
};
