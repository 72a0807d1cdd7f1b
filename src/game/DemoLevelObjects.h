// DemoLevelObjects: the demo level's background meshes, pickup and moving
// platform, made as entities of the game environment.
//
// - Six background meshes (the prop model, named by its bare mesh name "prop"
//   so it loads from the level's package) stand on the hills groove; they
//   are static and do not scroll, so they are parked: out of the entity tree,
//   re-placed only when the hills' groove offset changes.
// - A pickup (a small spinning prop) floats beside the first crate. Nothing
//   in the demo collects it.
// - A moving platform (frMovingPlatform, drawn as a flattened prop) follows
//   the spline "groovedemo:platform.spl" back and forth with eased ends and
//   a pause at each end; its box body is in the environment's physics scene,
//   rideable by the dropped boxes (DemoPhysics). A crate is dropped onto it
//   while it waits at its first end and rides it from then on.
// - A combat target (DemoCombatTarget) in the player's lane, right of where
//   the level's player manager puts the player, for its attack to knock out.
//
// The world makes them once the level is ready, updates them every frame
// and destroys them before its environments go. One set at a time.
#pragma once

#include "base/qmTypes.h"

class frEnvironment;
class qmSceneQuery;

namespace DemoLevelObjects {

// For the demo level only (see DemoMeshes::IsForLevel); a second call while
// a set exists does nothing.
void Create(const char* levelName, frEnvironment* environment, qmSceneQuery* sceneQuery);
void Update(f32 seconds);
// The parked background meshes are deleted here (the tree's entities go
// with the environment).
void Destroy();
bool Exists();

}  // namespace DemoLevelObjects
