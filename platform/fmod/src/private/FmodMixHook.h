// How the event system mixes through a low-level System: the System calls
// `mix` under its own lock for every block it mixes (after its own channels,
// before the block is kept for getWaveData), `after` with no lock held once
// the block is out (SDL's audio thread, or the thread in update() without a
// device), and `playing` under its lock for getChannelsPlaying.
#pragma once

namespace FMOD {
class System;
}

namespace FmodMixHook {

struct Hooks {
    void (*mix)(void* user, float* out, int frames) = nullptr;
    void (*after)(void* user) = nullptr;
    int (*playing)(void* user) = nullptr;
    void* user = nullptr;
};

// Installs (or with empty hooks removes) the hooks; waits for a block under way.
void Install(FMOD::System* system, const Hooks& hooks);

}  // namespace FmodMixHook
