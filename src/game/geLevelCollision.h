// geLevelCollision: the environment's static-collision creator of the game:
// one entity a record of the level's collision set, which docks the record's
// triangle mesh (a static body of the world's physics scene) as its owned
// main component.
//
// The record carries only the mesh's collide-as; level collision collides
// with every category (all ones), so the other body's collide-with alone
// decides what stands on it.
#pragma once

#include "base/qmTypes.h"

class frEnvironment;
class qmEntity;
class qmPhysicsScene;

// The frEnvironment::StaticCollisionCreator; null without a scene or when the
// mesh cannot be built.
qmEntity* geCreateLevelCollision(qmEntity* root, qmPhysicsScene* scene, frEnvironment* environment,
                                 const u8* shapeBlock, u8 flag, u64 collideAs);
