#!/usr/bin/env bash
# Builds Brassvale with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test suite; then the ThreadSanitizer subset (scripts/tsan.sh)
# and the fuzz targets (scripts/fuzz.sh). Installs missing Debian packages
# first.
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/deps.sh

BUILD_DIR=${BUILD_DIR:-build-test}
JOBS=${JOBS:-$(nproc)}

# Line tables only (-g1): sanitizer reports still name file and line, and a
# clean build takes a fifth less time.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBV_SANITIZE=ON -DBV_BUILD_BENCH=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
cmake --build "$BUILD_DIR" -j "$JOBS"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

# Mesa's software rasteriser draws on the calling thread: its worker threads,
# still winding down at exit, made LeakSanitizer's own exit-time scan crash
# ("Tracer caught signal 11") in GL test processes.
export LP_NUM_THREADS=${LP_NUM_THREADS:-0}

ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" "$@"

# The whole run (no ctest arguments) also runs the threaded tests under
# ThreadSanitizer and each fuzz target briefly on its seed corpus.
if [ $# -eq 0 ]; then
  JOBS=$JOBS bash scripts/tsan.sh
  JOBS=$JOBS bash scripts/fuzz.sh
fi
