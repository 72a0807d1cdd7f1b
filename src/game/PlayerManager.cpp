// PlayerManager: the two ways a manager is made, and the spawn of the player
// from its template.
#include "game/PlayerManager.h"

#include "base/qmSystem.h"
#include "framework/frCamera.h"
#include "framework/frSpawnController.h"
#include "framework/qmEntityDesc.h"
#include "framework/qmEnvironment.h"
#include "game/Player.h"
#include "game/RoomBound.h"
#include "math/qmBox.h"

// The player is placed only when SpawnPlayer returned a Player, so a failed spawn leaves the
// manager standing alone with an empty handle. SpawnPlayer runs after the base constructor,
// because it needs the manager's environment and position.
PlayerManager::PlayerManager(const void* desc, qmEntity* parent, qmEnvironment* environment)
    : frEntity(desc, parent, environment)
{
    SpawnPlayer();
    if (Player* player = GetPlayer()) {
        // The body has no offset from the entity: the player stands at the
        // manager's position.
        qmVec position;
        GetPosition(position);
        player->SetPosition(position);
        player->ApplyStartPosition();
    }
}

// This constructor has no description, so the manager's own position is set before SpawnPlayer
// runs. That way the spawn log reports (x, y, z), not a default position.
PlayerManager::PlayerManager(qmEntity* parent, qmEnvironment* environment, f32 x, f32 y, f32 z)
    : frEntity(nullptr, parent, environment)
{
    SetPosition(qmVec(x, y, z));
    SpawnPlayer();
    if (Player* player = GetPlayer()) {
        player->SetPosition(qmVec(x, y, z));
        player->ApplyStartPosition();
        player->GetCombatTarget().SetCameraFollow(false);
    }
    // The camera bounds become the box of the room that holds (x, y, z). They are set and enabled
    // only when they differ from the active bounds, so an equal box leaves the camera untouched,
    // and a point in no room changes nothing.
    f32 box[RoomBound::kBoundCount];
    if (RoomBound::FindRoomBox(qmVec(x, y, z), box)) {
        const qmVec min(box[RoomBound::kMinX], box[RoomBound::kMinY], box[RoomBound::kMinZ]);
        const qmVec max(box[RoomBound::kMaxX], box[RoomBound::kMaxY], box[RoomBound::kMaxZ]);
        const qmBox active = qmCameraBase::GetActiveBounds();
        if (!(active.GetMin() == min && active.GetMax() == max)) {
            qmCameraBase::SetBounds(min, max);
            qmCameraBase::SetBoundsEnabled(true);
        }
    }
    // The manager joins the root of the parent's environment, or of the given environment when
    // there is no parent. With neither, or with no root entity, it is added nowhere.
    if (qmEnvironment* env = parent ? parent->GetEnvironment() : environment)
        if (qmEntity* root = env->GetRootEntity())
            root->AddChild(this);
    SetDespawnWhenOffscreen(false);
}

// SpawnPlayer sets the handle's target only after the type check has passed, so the cast meets
// either a Player-typed entity or no target.
Player* PlayerManager::GetPlayer() const { return static_cast<Player*>(m_player.GetTarget()); }

Player* PlayerManager::SpawnPlayer()
{
    frSpawnController* spawner = frSpawnController::Get();
    if (!spawner) {
        qmSystem::DebugPrint("PlayerManager(ERROR) There is no spawn controller: \"%s\" is not spawned\n",
                             kPlayerTemplate);
        return nullptr;
    }
    // Into the manager's environment (the controller's own without one).
    qmEntity* root = GetEnvironment() ? GetEnvironment()->GetRootEntity() : nullptr;
    qmEntity* entity = spawner->SpawnEntityFromTemplate(kPlayerTemplate, root);
    if (!entity)
        return nullptr;
    // InheritsType accepts any type derived from the player type, not only an exact match.
    if (!InheritsType(static_cast<u32>(entity->GetTypeId()), ENTITYTYPE_PLAYER)) {
        qmSystem::DebugPrint("PlayerManager(ERROR) The template \"%s\" made an entity of type %d, not a Player; it "
                             "is removed\n",
                             kPlayerTemplate, entity->GetTypeId());
        // The wrong entity is killed so it does not stay in the world, and m_player is left unset.
        entity->Kill();
        return nullptr;
    }
    Player* player = static_cast<Player*>(entity);
    // The handle is set before Init, so the player already belongs to this manager while it
    // initialises with the manager as its owner.
    m_player.SetTarget(player);
    player->Init(this);
    qmVec position;
    GetPosition(position);
    qmSystem::DebugPrint("PlayerManager: spawned the player \"%s\" from \"%s\" at (%.2f, %.2f, %.2f)\n",
                         player->GetName(), kPlayerTemplate, position.x, position.y, position.z);
    return player;
}
