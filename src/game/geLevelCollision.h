// geLevelCollision: the environment's static-collision creator of the game:
// one frStaticCollision a record of the level's collision set (the record's
// triangle mesh as a static body of the world's physics scene, collide-as
// from the record, collide-with every category).
#pragma once

#include "base/qmTypes.h"

class frEnvironment;
class qmEntity;
class qmPhysicsScene;

// The frEnvironment::StaticCollisionCreator; null without a scene or when the
// mesh cannot be built.
qmEntity* geCreateLevelCollision(qmEntity* root, qmPhysicsScene* scene, frEnvironment* environment,
                                 const u8* shapeBlock, u8 flag, u64 collideAs);
