#!/usr/bin/env bash
# Builds Brassvale and runs it on the bundled demo data.
# Installs missing Debian packages first. Extra arguments go to the game.
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/deps.sh

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBV_BUILD_TESTS=OFF -DBV_BUILD_BENCH=OFF
cmake --build "$BUILD_DIR" -j "$(nproc)"

# Without a display the game still runs, on SDL's offscreen video driver.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${SDL_VIDEODRIVER:-}" ]; then
  export SDL_VIDEODRIVER=offscreen
  export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
fi

# The game looks for its data directory first at ../data: run it from inside
# the built data folder so that the packages the build made are the ones found
# (from build/ itself, ../data would be the sources in data/).
cd "$BUILD_DIR/data"
# Without options the game boots into the demo level.
[ $# -gt 0 ] || set -- -gamestate GrooveDemo
exec ../Brassvale "$@"
