/*
 * Drives one on-screen animation: it holds a reference to an animation file, plays one of its
 * sequences, and feeds the current frame's mesh and textures to a render object in a render pass.
 * PlaySequence and its variants acquire the file and start a sequence; Update then chooses the
 * frame to show, computes world transforms from the foundation stack, advances the sequence and
 * adds or removes the render object from its pass. ShowFrame is the only place that changes the
 * shown frame, pairing each acquire on the animation with a release of the previous frame. The
 * query and appearance methods read or change the sequence state and the render object's colour,
 * flags and UV extents.
 */
#include "render/qmAnimInstance.h"

#include <cstring>

#include "base/qmAssert.h"
#include "base/qmHash.h"
#include "math/qmBox.h"
#include "math/qmFoundationStack.h"
#include "math/qmRandom.h"
#include "render/qmAnimFrame.h"
#include "render/qmRenderPass.h"

namespace {

u32 InstanceNameHash(const char* name)
{
    // A null name hashes to 0, which is also the value stored when no sequence is playing.
    return name ? qmHash(name, std::strlen(name), QM_NAME_HASH_SEED) : 0;
}

}  // namespace

// The default instance has no render pass and uses cache group 0.
qmAnimInstance::qmAnimInstance() : qmAnimInstance(nullptr, 0) {}

qmAnimInstance::qmAnimInstance(qmRenderPass* pass, s32 cacheGroup)
    : m_sequenceNameHash(0),
      m_scale(1.0f, 1.0f, 1.0f),
      m_worldScale(1.0f, 1.0f, 1.0f),
      m_renderOffsetScale(1.0f, 1.0f, 1.0f),
      m_visible(1),
      m_dynamicFrames(0),
      m_renderPass(pass),
      m_cacheGroup(cacheGroup),
      m_inPass(0)
{
    m_worldMatrix.SetIdentity();
    std::memset(m_nameBuffer, 0, sizeof(m_nameBuffer));
}

qmAnimInstance::~qmAnimInstance()
{
    // The frame is let go before the animation reference, so the release reaches a live animation.
    ShowFrame(nullptr);
    m_anim.Release();
    LeavePass();
    if (m_renderObject.m_lightReceiver.IsRegistered())
        m_renderObject.m_lightReceiver.Unregister();
}

// ---------------------------------------------------------------- playing

void qmAnimInstance::PlaySequence(const char* fileName, bool useFirstSequence, u32 nameHash, s32 loops, bool play,
                                  u32 startFrame, u32 loopStartFrame, f32 speed)
{
    QM_ASSERT(fileName);
    if (!fileName)
        return;
    // The frame on show belongs to the animation held now: it goes while
    // that animation is still alive.
    if (m_anim.Get() && m_anim->GetNameHash() != InstanceNameHash(fileName))
        ShowFrame(nullptr);
    // Gets the named file from the cache, or creates it, in this instance's cache group.
    m_anim.GetOrCreate(fileName, m_cacheGroup);
    qmAnbSequence sequence;
    // Without a loaded file the sequence stays null, and StartSequence then clears the playing
    // state.
    if (HasAnb())
        sequence = useFirstSequence ? m_anim->GetAnb().GetFirstSequence() : m_anim->GetAnb().FindSequence(nameHash);
    StartSequence(sequence, nameHash, loops, play, startFrame, loopStartFrame, speed);
}

void qmAnimInstance::PlaySequenceByIndex(const char* fileName, u32 index, s32 loops, bool play, u32 startFrame,
                                         u32 loopStartFrame, f32 speed)
{
    QM_ASSERT(fileName);
    if (!fileName)
        return;
    if (m_anim.Get() && m_anim->GetNameHash() != InstanceNameHash(fileName))
        ShowFrame(nullptr);
    m_anim.GetOrCreate(fileName, m_cacheGroup);
    qmAnbSequence sequence;
    if (HasAnb())
        sequence = m_anim->GetAnb().GetSequence(index);
    // The stored name hash is taken from the sequence itself, since no name is passed in.
    StartSequence(sequence, sequence.GetNameHash(), loops, play, startFrame, loopStartFrame, speed);
}

void qmAnimInstance::PlaySequenceFormatted(const char* fileName, const char* sequenceName, s32 loops, bool play,
                                           u32 startFrame, u32 loopStartFrame, f32 speed)
{
    QM_ASSERT(sequenceName);
    if (!sequenceName)
        return;
    // The name is kept as it is: it is never used as a format.
    const size_t length = std::strlen(sequenceName);
    QM_ASSERT_MSG(length < kNameBufferSize,
                  "qmAnimInstance::PlaySequenceFormatted(ERROR) sequence name '%.63s...' is longer than %u "
                  "characters\n",
                  sequenceName, kNameBufferSize - 1);
    // Names too long are cut to kNameBufferSize - 1 characters in the buffer. The hash is still
    // made from the full name.
    const size_t kept = length < kNameBufferSize ? length : kNameBufferSize - 1;
    std::memcpy(m_nameBuffer, sequenceName, kept);
    m_nameBuffer[kept] = 0;
    PlaySequence(fileName, false, InstanceNameHash(sequenceName), loops, play, startFrame, loopStartFrame, speed);
}

void qmAnimInstance::StartSequence(const qmAnbSequence& sequence, u32 nameHash, s32 loops, bool play, u32 startFrame,
                                   u32 loopStartFrame, f32 speed)
{
    QM_ASSERT_TEXT(!sequence.IsNull(), "seq");
    if (sequence.IsNull()) {
        m_sequence.Clear();
        m_sequenceNameHash = 0;
        return;
    }
    // When play is false the loop count passed on is 0.
    m_sequence.Start(sequence, play ? loops : 0, speed, startFrame, loopStartFrame, 0.0f);
    m_sequenceNameHash = nameHash;
}

void qmAnimInstance::SetRandomFrame()
{
    QM_ASSERT_TEXT(m_sequence.HasSeq(), "m_sequence.GetSeq() != NULL", "There is no sequence currently playing.");
    const u32 count = m_sequence.GetNumFrames();
    if (count == 0)
        return;
    // Picks a frame uniformly by index, modulo the frame count. A count of 0 returns earlier, so
    // there is no division by zero.
    m_sequence.Restart(static_cast<u32>(qmRandom::Next()) % count);
}

void qmAnimInstance::ReleaseAnim()
{
    ShowFrame(nullptr);
    m_anim.Release();
    // The sequence lived in the file just let go.
    m_sequence.Clear();
}

void qmAnimInstance::ShowFrame(qmAnimFrame* frame)
{
    // Returning early on the same frame keeps the acquire and release counts balanced.
    qmAnimFrame* old = m_renderObject.m_frame;
    if (old == frame)
        return;
    // The old frame is released through its own animation, which can differ from m_anim after a
    // file change.
    if (old && old->GetAnim())
        old->GetAnim()->ReleaseFrame(old);
    m_renderObject.m_frame = frame;
    if (!frame)
        return;
    // The dynamic flag decides the vertex buffer usage when the frame's mesh is first built.
    if (m_anim.Get())
        m_anim->AcquireFrame(frame, m_dynamicFrames != 0);
    qmBox box;
    // Local bounds span the frame's rectangle in world units, flat at z = 0.
    box.FromMinMax(qmVec(frame->GetX(), frame->GetY(), 0.0f),
                   qmVec(frame->GetX() + frame->GetWidth(), frame->GetY() + frame->GetHeight(), 0.0f));
    m_renderObject.SetLocalBounds(box);
}

// ---------------------------------------------------------------- update

void qmAnimInstance::Update(f32 seconds)
{
    if (!m_anim.Get())
        return;
    // The shown frame follows the sequence's current frame resource before the sequence is
    // advanced below, so it lags by one update.
    if (m_sequence.HasSeq())
        ShowFrame(m_anim->GetFrame(GetCurrentFrameResource()));

    const s32 depth = qmFoundationStack::GetDepth();
    qmFoundationStack::Push(m_position, m_rotation, m_scale, static_cast<u32>(GetFlags()));
    // The pop later happens only when Push actually raised the depth, which keeps the stack
    // balanced.
    const bool pushed = qmFoundationStack::GetDepth() > depth;
    qmFoundationStack::GetTop(m_worldPosition, m_worldRotation, m_worldScale);
    qmFoundationStack::GetTopMatrix(m_worldMatrix);
    // Exact float compares: any non-identity render offset, however small, takes the
    // composed-matrix path.
    const bool noRenderOffset = m_renderOffsetPosition.x == 0.0f && m_renderOffsetPosition.y == 0.0f &&
                                m_renderOffsetPosition.z == 0.0f && m_renderOffsetRotation.w == 1.0f &&
                                m_renderOffsetRotation.x == 0.0f && m_renderOffsetRotation.y == 0.0f &&
                                m_renderOffsetRotation.z == 0.0f && m_renderOffsetScale.x == 1.0f &&
                                m_renderOffsetScale.y == 1.0f && m_renderOffsetScale.z == 1.0f;
    if (noRenderOffset) {
        // Composing nothing with the top gives the top's own matrix.
        m_renderObject.SetWorldMatrix(m_worldMatrix);
    } else {
        qmMatrix44 renderMatrix;
        qmFoundationStack::ComposeMatrix(m_renderOffsetPosition, m_renderOffsetRotation, m_renderOffsetScale,
                                         renderMatrix);
        m_renderObject.SetWorldMatrix(renderMatrix);
    }
    // Popped only after ComposeMatrix, which may read the pushed top.
    if (pushed)
        qmFoundationStack::Pop();

    m_sequence.Update(seconds);

    // The object joins the pass on the first visible update with a pass set, and leaves once the
    // instance is hidden.
    if (m_visible) {
        if (!m_inPass && m_renderPass) {
            m_renderPass->AddRenderObject(&m_renderObject);
            m_inPass = 1;
        }
    } else if (m_inPass) {
        LeavePass();
    }

    const bool quadPerFrame = HasAnb() && m_anim->GetAnb().IsQuadPerFrame() && m_sequence.HasSeq();
    // Offset into the index buffer at six indices per quad. For example, frame index 3 gives 18,
    // and -1 means draw the whole mesh.
    m_renderObject.m_quadStart = quadPerFrame ? static_cast<s32>(6 * m_sequence.GetFrameIndex()) : -1;
}

void qmAnimInstance::LeavePass()
{
    // m_inPass is cleared even with no pass, so a later pass starts from a clean state.
    if (m_inPass && m_renderPass)
        m_renderPass->RemoveRenderObject(&m_renderObject);
    m_inPass = 0;
}

// ---------------------------------------------------------------- queries

bool qmAnimInstance::IsSequenceFinished() const
{
    return m_sequence.IsFinished();
}

bool qmAnimInstance::IsPlayingSequence(const char* name) const
{
    // A null name matches when no sequence name hash is stored.
    return InstanceNameHash(name) == m_sequenceNameHash;
}

bool qmAnimInstance::HasSequence(const char* name) const
{
    QM_ASSERT_TEXT(m_anim.Get(), "m_anim");
    // False without a loaded file or name, even though the assert fires when no animation is held.
    return HasAnb() && name && !m_anim->GetAnb().FindSequence(InstanceNameHash(name)).IsNull();
}

u32 qmAnimInstance::GetFrameIndex() const
{
    return m_sequence.GetFrameIndex();
}

u32 qmAnimInstance::GetCurrentFrameResource() const
{
    QM_ASSERT_TEXT(m_sequence.HasSeq(), "m_seq");
    const qmAnbSequenceFrame frame = m_sequence.GetSeq().GetFrame(m_sequence.GetFrameIndex());
    return frame.GetFrameResourceIndex();
}

f32 qmAnimInstance::GetTimeAtFrame(u32 seqFrameIdx) const
{
    if (!m_sequence.HasSeq())
        return 0.0f;
    const u32 count = m_sequence.GetNumFrames();
    QM_ASSERT_TEXT(seqFrameIdx < count, "seqFrameIdx < m_sequence.GetSeq()->m_numFrames");
    // Out-of-range indices are clamped, so the result is then the whole sequence's length.
    const u32 end = seqFrameIdx < count ? seqFrameIdx : count;
    f32 time = 0.0f;
    for (u32 i = 0; i < end; ++i)
        time += m_sequence.GetFrameDuration(i);
    return time;
}

f32 qmAnimInstance::GetSequenceDuration(bool withLoops) const
{
    QM_ASSERT_TEXT(m_sequence.HasSeq(), "m_seq");
    f32 sum = 0.0f;
    for (u32 i = 0; i < m_sequence.GetNumFrames(); ++i)
        sum += m_sequence.GetFrameDuration(i);
    if (!withLoops)
        return sum;
    // A loop count of -1 reports -1 instead of a duration.
    if (m_sequence.GetLoops() == -1)
        return -1.0f;
    // Example: frames summing to 2 s, a loop count of 1 and loops of 2 give 2 × 3 = 6 s.
    return sum * static_cast<f32>(static_cast<s32>(m_sequence.GetLoopCount()) + m_sequence.GetLoops());
}

qmVec qmAnimInstance::GetFrameSize() const
{
    const qmAnimFrame* frame = m_renderObject.m_frame;
    QM_ASSERT_TEXT(frame, "m_renderObject.m_frame");
    // With no frame shown, returns the default vector instead of dereferencing null.
    return frame ? qmVec(frame->GetWidth(), frame->GetHeight(), 0.0f) : qmVec();
}

qmVec qmAnimInstance::GetFrameOffset() const
{
    const qmAnimFrame* frame = m_renderObject.m_frame;
    QM_ASSERT_TEXT(frame, "m_renderObject.m_frame");
    return frame ? qmVec(frame->GetX(), frame->GetY(), 0.0f) : qmVec();
}

qmVec qmAnimInstance::GetFrameCenter() const
{
    const qmAnimFrame* frame = m_renderObject.m_frame;
    QM_ASSERT_TEXT(frame, "m_renderObject.m_frame");
    return frame ? qmVec(frame->GetX() + frame->GetWidth() * 0.5f, frame->GetY() + frame->GetHeight() * 0.5f, 0.0f)
                 : qmVec();
}

qmAnbProperty qmAnimInstance::FindProperty(u32 nameHash, s32 frameIdx) const
{
    if (!HasAnb())
        return qmAnbProperty();
    const qmAnbFormat& anb = m_anim->GetAnb();
    s32 frameResIdx;
    // Lookup order is the sequence frame's table, then the sequence's table, then the frame
    // resource's table, then the file-wide table. The first match wins.
    if (m_sequence.HasSeq() && m_sequence.GetNumFrames() > 0) {
        if (frameIdx == -1)
            frameIdx = static_cast<s32>(m_sequence.GetFrameIndex());
        const bool inSequence = frameIdx >= 0 && frameIdx < static_cast<s32>(m_sequence.GetNumFrames());
        QM_ASSERT_TEXT(inSequence, "frameIdx < (int)m_sequence.GetSeq()->m_numFrames");
        if (!inSequence)
            return qmAnbProperty();
        const qmAnbSequenceFrame frame = m_sequence.GetSeq().GetFrame(static_cast<u32>(frameIdx));
        qmAnbProperty found = frame.GetPropertyTable().Find(nameHash);
        if (found.IsNull())
            found = m_sequence.GetSeq().GetPropertyTable().Find(nameHash);
        if (!found.IsNull())
            return found;
        frameResIdx = static_cast<s32>(frame.GetFrameResourceIndex());
    } else {
        // Without a sequence, frameIdx is read as a frame resource index, and -1 means resource 0.
        frameResIdx = frameIdx == -1 ? 0 : frameIdx;
    }
    const bool inFile = frameResIdx >= 0 && frameResIdx < static_cast<s32>(anb.GetNumFrameResources());
    QM_ASSERT_TEXT(inFile, "frameResIdx < ( s32 )m_anim->m_anb->m_header.m_numFrameResources");
    if (!inFile)
        return qmAnbProperty();
    const qmAnbProperty found = anb.GetFrameResource(static_cast<u32>(frameResIdx)).GetPropertyTable().Find(nameHash);
    return found.IsNull() ? anb.GetPropertyTable().Find(nameHash) : found;
}

qmAnbProperty qmAnimInstance::FindPropertyByName(const char* name, s32 frameIdx) const
{
    return FindProperty(InstanceNameHash(name), frameIdx);
}

qmVec qmAnimInstance::GetPropertyPosition(const char* name) const
{
    const qmAnbProperty property = FindPropertyByName(name);
    // The offset is added to the local position, not the world position from Update.
    qmVec position = m_position;
    if (!property.IsNull() && property.GetType() == qmAnbFormat::ANB_PROPERTY_POINT) {
        position.x += property.GetX() * qmAnbFormat::kPixelScale;
        position.y += property.GetY() * qmAnbFormat::kPixelScale;
    }
    return position;
}

// ---------------------------------------------------------------- appearance

bool qmAnimInstance::RefractionOff(const char* message) const
{
    const bool off = (m_renderObject.m_drawFlags & qmRenderObjectAnim2d::eDrawFlag_Refraction) == 0;
    QM_ASSERT_TEXT(off, "(m_renderObject.m_drawFlags&qmRenderObjectAnim2d::eDrawFlag_Refraction) == 0", "%s", message);
    return off;
}

void qmAnimInstance::SetColor(u32 colour, bool all)
{
    u32& c = m_renderObject.m_color;
    // A partial set keeps the current alpha byte and replaces only the low 24 colour bits.
    c = all ? colour : ((c & 0xFF000000u) | (colour & 0x00FFFFFFu));
}

void qmAnimInstance::SetColorOverride(u32 colour)
{
    m_renderObject.m_color = colour;
    m_renderObject.m_drawFlags |= qmRenderObjectAnim2d::eDrawFlag_ColorOverride;
}

void qmAnimInstance::SetColorParam(u32 colour)
{
    m_renderObject.m_secondColor = colour;
}

void qmAnimInstance::SetAlpha(f32 alpha)
{
    // Written so that NaN ends at 0.
    const f32 a = alpha > 0.0f ? (alpha < 1.0f ? alpha : 1.0f) : 0.0f;
    // Truncates, so 0.5 gives 127.
    const u32 byte = static_cast<u32>(a * 255.0f);
    m_renderObject.m_color = (m_renderObject.m_color & 0x00FFFFFFu) | (byte << 24);
}

f32 qmAnimInstance::GetAlpha() const
{
    // Alpha is stored in the top byte of the colour.
    return static_cast<f32>(m_renderObject.m_color >> 24) / 255.0f;
}

void qmAnimInstance::EnableBlending(bool override, bool enable)
{
    if (!RefractionOff("qmAnimInstance::EnableBlending(ERROR) : Cannot use refraction at the same time as other "
                       "render flags"))
        return;
    u32& flags = m_renderObject.m_drawFlags;
    // Both blend flags are cleared first, so override false leaves blending to the default.
    flags &= ~(qmRenderObjectAnim2d::eDrawFlag_BlendOn | qmRenderObjectAnim2d::eDrawFlag_BlendOff);
    if (override)
        flags |= enable ? qmRenderObjectAnim2d::eDrawFlag_BlendOn : qmRenderObjectAnim2d::eDrawFlag_BlendOff;
}

void qmAnimInstance::EnableAdditiveBlend(bool enable)
{
    // Unlike the other setters, disabling additive blending is allowed while refraction is on.
    const bool allowed = !enable || (m_renderObject.m_drawFlags&qmRenderObjectAnim2d::eDrawFlag_Refraction) == 0;
    QM_ASSERT_TEXT(allowed, "!enable || (m_renderObject.m_drawFlags&qmRenderObjectAnim2d::eDrawFlag_Refraction) == 0",
                   "qmAnimInstance::EnableAdditiveBlend(ERROR) : Cannot use refraction at the same time as other "
                   "render flags");
    if (!allowed)
        return;
    u32& flags = m_renderObject.m_drawFlags;
    flags = enable ? (flags | qmRenderObjectAnim2d::eDrawFlag_Additive)
                   : (flags & ~static_cast<u32>(qmRenderObjectAnim2d::eDrawFlag_Additive));
}

void qmAnimInstance::Enable3DLighting(bool enable)
{
    if (!RefractionOff("qmAnimInstance::Enable3DLighting(ERROR) : Cannot use refraction at the same time as other "
                       "render flags"))
        return;
    const bool no2d = (m_renderObject.m_drawFlags & qmRenderObjectAnim2d::eDrawFlag_2DLighting) == 0;
    QM_ASSERT_TEXT(no2d, "(m_renderObject.m_drawFlags&qmRenderObjectAnim2d::eDrawFlag_2DLighting) == 0",
                   "qmAnimInstance::Enable3DLighting(ERROR) : Cannot enable 3d lighting if 2d lighting is enabled");
    if (!no2d)
        return;
    u32& flags = m_renderObject.m_drawFlags;
    qmLightReceiver& receiver = m_renderObject.m_lightReceiver;
    if (enable) {
        flags |= qmRenderObjectAnim2d::eDrawFlag_3DLighting;
        // Registration keeps the receiver tied to the render object and is skipped when it is
        // already registered, so repeated calls are harmless.
        if (!receiver.IsRegistered())
            receiver.Register(&m_renderObject);
    } else {
        flags &= ~static_cast<u32>(qmRenderObjectAnim2d::eDrawFlag_3DLighting);
        if (receiver.IsRegistered())
            receiver.Unregister();
    }
}

void qmAnimInstance::SetUVExtents(f32 uMin, f32 uMax, f32 vMin, f32 vMax)
{
    if (!RefractionOff("qmAnimInstance::SetUVExtents(ERROR) : Cannot use refraction at the same time as other "
                       "render flags"))
        return;
    f32* e = m_renderObject.m_uvExtents;
    e[0] = uMin, e[1] = uMax, e[2] = vMin, e[3] = vMax;
    // The sub-rect flag is set when any edge lies inside 0 to 1. For example, 0, 0.5, 0, 1 sets
    // it.
    const bool sub = uMin > 0.0f || uMax < 1.0f || vMin > 0.0f || vMax < 1.0f;
    u32& flags = m_renderObject.m_drawFlags;
    flags = sub ? (flags | qmRenderObjectAnim2d::eDrawFlag_UVSubRect)
                : (flags & ~static_cast<u32>(qmRenderObjectAnim2d::eDrawFlag_UVSubRect));
}

void qmAnimInstance::SetViewZOffset(f32 offset, u8 mode)
{
    m_renderObject.m_viewZOffset = offset;
    m_renderObject.m_viewZOffsetMode = mode;
}

void qmAnimInstance::SetVisible(bool visible)
{
    const u8 v = visible ? 1 : 0;
    if (v == m_visible)
        return;
    m_visible = v;
    // Becoming visible does nothing here; the next Update adds the object to its pass.
    if (!visible)
        LeavePass();
}

void qmAnimInstance::SetRenderPass(qmRenderPass* pass)
{
    // The object leaves the old pass now and joins the new one on the next visible Update.
    LeavePass();
    m_renderPass = pass;
}
