#include "game/DemoSprite.h"

#include <cmath>
#include <cstring>

#include "base/qmHash.h"
#include "base/qmSystem.h"
#include "files/qmFileManager.h"
#include "files/qmFileRef.h"
#include "files/qmFileSystemJob.h"
#include "math/qmFoundationStack.h"
#include "math/qmQuaternion.h"
#include "memory/qmMemory.h"
#include "render/qmRenderPasses.h"
#include "render/qmRenderReleaseCommands.h"
#include "render/qmTexture.h"

namespace {

const char* const kRobotPackage = "groovedemo.pak";
const char* const kRobotSequences[DemoSprite::kSequenceCount] = {"idle", "wave", "walk"};

// On the crates' ground, in front of them (the crates stand at z = -1), a
// little right of the camera's middle.
const f32 kRobotGround = 0.62f;
const f32 kRobotDepth = -1.3f;
const f32 kRobotOffset = 0.55f;  // from the camera's x
// The frames' 64 pixels make 0.66 units; the robot stands a little shorter
// than the walking character.
const f32 kRobotScale = 0.6f;
// Below this camera speed (units a second) the robot keeps its facing.
const f32 kRobotTurnSpeed = 0.05f;

// The shadow: 0.35 units either side, 0.2 deep, 4 x 2 quads, nine rays in a
// row, finding everything (it has no collide-as of its own), lifted a little
// off the ground.
const f32 kShadowHalfWidth = 0.35f;
const f32 kShadowHeight = 0.2f;
const f32 kShadowLift = 0.02f;
// The robot stands on the ground's top face: its rays start above it.
const f32 kShadowRayStart = 0.3f;

}  // namespace

const char* DemoSprite::GetSequenceName(u32 index)
{
    return kRobotSequences[index % kSequenceCount];
}

DemoSprite::DemoSprite(qmSceneQuery* sceneQuery)
    : m_instance(qmRenderPasses::GetPass(qmRenderPasses::kPass_Translucent), 0),
      m_clock(0.0f),
      m_sequenceIndex(0),
      m_lastCameraX(0.0f),
      m_hasLastCamera(false),
      m_shown(false),
      m_shadow(nullptr, sceneQuery),
      m_shadowTexture(nullptr),
      m_hasShadow(false)
{
    // Without the level's package (reported by the world) there is nothing
    // to show. The file is checked before the animation cache sees it, so
    // that a package without it is told once, in the game's words.
    if (!qmFileSystemJob::IsPackageLoaded(kRobotPackage))
        return;
    qmFileRef file;
    qmFileManager::GetFile(&file, kFileName);
    const bool present = !file.IsNull() && file.IsLoaded();
    file.Release();
    if (!present) {
        qmSystem::DebugPrint("DemoSprite::DemoSprite(ERROR) %s is missing; the robot is not shown\n", kFileName);
        return;
    }
    qmAnimResourceRef anim;
    anim.GetOrCreate(kFileName, 0);
    if (!anim.Get() || anim->GetAnb().IsNull() || !anim->GetAnb().GetNumSequences()) {
        qmSystem::DebugPrint("DemoSprite::DemoSprite(ERROR) %s could not be read; the robot is not shown\n", kFileName);
        return;
    }
    for (const char* name : kRobotSequences)
        if (anim->GetAnb().FindSequence(qmHash(name, std::strlen(name), QM_NAME_HASH_SEED)).IsNull()) {
            qmSystem::DebugPrint("DemoSprite::DemoSprite(ERROR) %s has no sequence \"%s\"; the robot is not shown\n",
                                 kFileName, name);
            return;
        }
    m_shown = true;
    m_instance.m_scale = qmVec(kRobotScale, kRobotScale, 1.0f);
    Play(0);
    InitShadow(sceneQuery);
    qmSystem::DebugPrint("DemoSprite: the brass robot plays %s, %s and %s in turn\n", kRobotSequences[0],
                         kRobotSequences[1], kRobotSequences[2]);
}

DemoSprite::~DemoSprite()
{
    // The shadow's render object may still be in a frame being drawn: the
    // texture goes through the release list.
    m_shadow.SetTexture(nullptr);
    if (m_shadowTexture)
        qmRenderReleaseCommands::ReleaseTexture(m_shadowTexture, false);
}

void DemoSprite::MakeShadowPixels(u8* out, u32 size)
{
    const f32 half = 0.5f * static_cast<f32>(size);
    for (u32 y = 0; y < size; ++y)
        for (u32 x = 0; x < size; ++x) {
            const f32 dx = (static_cast<f32>(x) + 0.5f - half) / half;
            const f32 dy = (static_cast<f32>(y) + 0.5f - half) / half;
            const f32 r = std::sqrt(dx * dx + dy * dy);
            const f32 a = r < 1.0f ? (1.0f - r) * (1.0f - r) : 0.0f;
            u8* pixel = out + 4 * (static_cast<size_t>(y) * size + x);
            pixel[0] = pixel[1] = pixel[2] = 0;
            pixel[3] = static_cast<u8>(a * 255.0f + 0.5f);
        }
}

void DemoSprite::InitShadow(qmSceneQuery* sceneQuery)
{
    if (!sceneQuery)
        return;
    if (!m_shadow.Init(nullptr, kShadowHalfWidth, kShadowHeight, 2, 1, 0, ~0ull, qmShadowComponent::kMode_Row, 9))
        return;
    m_shadowTexture = QM_NEW(g_engineHeap) qmTexture();
    if (m_shadowTexture) {
        u8 pixels[kShadowTextureSize * kShadowTextureSize * 4];
        MakeShadowPixels(pixels, kShadowTextureSize);
        m_shadowTexture->Init(pixels, kShadowTextureSize, kShadowTextureSize, 1, QM_ARGB, 1, "DemoSprite shadow");
        m_shadow.SetTexture(m_shadowTexture);
    }
    m_shadow.SetHeightOffset(kShadowLift);
    m_shadow.SetRayYOffset(kShadowRayStart);
    m_hasShadow = true;
}

void DemoSprite::Play(u32 index)
{
    m_sequenceIndex = index % kSequenceCount;
    m_instance.PlaySequenceFormatted(kFileName, kRobotSequences[m_sequenceIndex]);
}

void DemoSprite::Update(f32 seconds, const qmVec& camera)
{
    if (!m_shown)
        return;
    const f32 speed = m_hasLastCamera && seconds > 0.0f ? (camera.x - m_lastCameraX) / seconds : 0.0f;
    m_lastCameraX = camera.x;
    m_hasLastCamera = true;

    m_clock += seconds;
    if (m_clock >= kSequenceSeconds) {
        m_clock -= kSequenceSeconds;
        Play(m_sequenceIndex + 1);
    }
    // Facing the pan: the frames face right, a negative x scale mirrors them.
    if (speed > kRobotTurnSpeed)
        m_instance.m_scale.x = kRobotScale;
    else if (speed < -kRobotTurnSpeed)
        m_instance.m_scale.x = -kRobotScale;
    m_instance.m_position = qmVec(camera.x + kRobotOffset, kRobotGround, kRobotDepth);
    m_instance.Update(seconds);
    if (m_hasShadow) {
        // The shadow reads its owner's position from the top of the stack.
        qmFoundationStack::Push(m_instance.m_position, qmQuaternion(), qmVec(1.0f, 1.0f, 1.0f), 0);
        m_shadow.Update(seconds);
        qmFoundationStack::Pop();
    }
}
