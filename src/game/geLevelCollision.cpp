/*
 * Forwards the environment's static-collision request unchanged to frStaticCollision::Create and
 * returns the entity it makes.
 */
#include "game/geLevelCollision.h"

#include "framework/frStaticCollision.h"

qmEntity* geCreateLevelCollision(qmEntity* root, qmPhysicsScene* scene, frEnvironment* environment,
                                 const u8* shapeBlock, u8 flag, u64 collideAs)
{
    return frStaticCollision::Create(root, scene, environment, shapeBlock, flag, collideAs);
}
