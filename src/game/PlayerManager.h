// PlayerManager: the level object that creates the player character (entity
// type 139). Placed in a level layout (or made by code at a position), it
// spawns the template "PellwickAsUsedInGame" through the spawn controller,
// initialises the player with itself as owner and moves it to its own
// position. It has no states of its own and lives for the level.
//
// A template that does not make a Player is reported and the entity it made
// is killed; without a spawn controller nothing is spawned (reported).
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "framework/frEntity.h"
#include "framework/frEntityHandle.h"

class Player;

class PlayerManager : public frEntity {
public:
    static constexpr const char* kPlayerTemplate = "PellwickAsUsedInGame";

    // From a level layout: the player stands at the manager's position less
    // the body's offset in x and y, then takes a console start position.
    PlayerManager(const void* desc, qmEntity* parent, qmEnvironment* environment);
    // By code at (x, y, z): the player stands exactly there, the camera does
    // not follow it until told; the manager joins the parent's root and is
    // never despawned off screen.
    PlayerManager(qmEntity* parent, qmEnvironment* environment, f32 x, f32 y, f32 z);

    // The player spawned by this manager (null when the spawn failed).
    Player* GetPlayer() const;

private:
    Player* SpawnPlayer();

    frEntityHandle m_player;
};
