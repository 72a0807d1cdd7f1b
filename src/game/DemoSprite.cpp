#include "game/DemoSprite.h"

#include <cstring>

#include "base/qmHash.h"
#include "base/qmSystem.h"
#include "files/qmFileManager.h"
#include "files/qmFileRef.h"
#include "files/qmFileSystemJob.h"
#include "render/qmRenderPasses.h"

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

}  // namespace

const char* DemoSprite::GetSequenceName(u32 index)
{
    return kRobotSequences[index % kSequenceCount];
}

DemoSprite::DemoSprite()
    : m_instance(qmRenderPasses::GetPass(qmRenderPasses::kPass_Translucent), 0),
      m_clock(0.0f),
      m_sequenceIndex(0),
      m_lastCameraX(0.0f),
      m_hasLastCamera(false),
      m_shown(false)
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
    qmSystem::DebugPrint("DemoSprite: the brass robot plays %s, %s and %s in turn\n", kRobotSequences[0],
                         kRobotSequences[1], kRobotSequences[2]);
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
}
