#!/usr/bin/env bash
# The one list of Debian packages Brassvale needs to build, run and test.
# Installs only what is missing; safe to run again.
set -euo pipefail

PACKAGES=(
  # toolchain
  g++ make cmake ninja-build pkgconf git mold
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev liblz4-dev
  # fuzzing (libFuzzer lives in clang's runtime)
  clang libclang-rt-14-dev
  # platform layer: window, input, GL (Mesa for headless rendering)
  libsdl2-dev libepoxy-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
  # scripting
  liblua5.1-0-dev
  # images: PNG reading and DXT blocks for the texture tools
  libstb-dev
  # model files (binary glTF)
  libtinygltf-dev
  # rigid-body physics
  libbullet-dev
  # navigation meshes: Detour in the game, Recast in the navigation tool
  librecast-dev
  # fonts: FreeType, and the monospaced face the build packs as the engine's font
  libfreetype-dev fonts-dejavu-core
  # movies: VP8 through libvpx, MP3 soundtracks decoded with mpg123 and written with libsndfile
  libvpx-dev libmpg123-dev libsndfile1-dev
  # networking: the replication stand-in runs over ENet
  libenet-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "deps.sh: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
