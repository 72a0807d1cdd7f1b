// DemoSounds: the demo level's sounds. A music loop plays in the music scene
// (3) for as long as the level lives, and a demo entity carries an
// frSfxComponent that sounds a chime from its position in the world scene (0)
// every few seconds, so the chime moves with it. Without a sound project
// nothing plays (GetSoundIdByName still names the events; the scenes are
// missing).
#pragma once

#include "base/qmTypes.h"

class qmEntity;

namespace DemoSounds {

// emitter: the entity that carries the positional sound (may be null).
void Start(qmEntity* emitter);
void Update(f32 seconds);
// Stops the music; the emitter's component goes with its entity.
void Stop();

}  // namespace DemoSounds
