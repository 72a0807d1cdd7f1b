// frStaticCollision: one record of the level's static collision record set
// (files/qmStaticCollisionFormat.h) as an entity: its owned main component
// is the static triangle-mesh body the physics scene builds from the
// record's shape block. The environment builds one per record through
// Create (frEnvironment::CreateStaticCollision), places it and adds it under
// the root entity; it lives as long as the game state.
//
// Level collision collides with every category: the record gives the
// collide-as, the collide-with is all ones, so the other body's collide-with
// alone decides what stands on it.
//
// Type id 15. Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "framework/qmEntity.h"
#include "physics/qmCollisionMask.h"

class frEnvironment;
class qmEnvironment;
class qmPhysicsScene;

class frStaticCollision : public qmEntity {
public:
    static constexpr u64 kCollideWithAll = ~0ull;

    // The body of the shape block (of a checked record set) in the scene,
    // docked and owned, with the mask. Without a scene or when the mesh
    // cannot be built the entity has no main component (IsBuilt false).
    frStaticCollision(qmEntity* parent, qmPhysicsScene* scene, qmEnvironment* environment, const u8* shapeBlock,
                      u8 flag, const qmCollisionMask& mask);
    // Exists for the factory table and type identity only: reports that it
    // must not be used.
    frStaticCollision(const void* desc, qmEntity* parent, qmEnvironment* environment);
    ~frStaticCollision() override;

    bool IsBuilt() const { return GetMainComponent() != nullptr; }

    // frEnvironment::StaticCollisionCreator: a built entity for the record
    // (collide-as from the record, collide-with all), or null (reported)
    // when its mesh cannot be built.
    static qmEntity* Create(qmEntity* root, qmPhysicsScene* scene, frEnvironment* environment,
                            const u8* shapeBlock, u8 flag, u64 collideAs);
};
