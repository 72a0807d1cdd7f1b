#!/usr/bin/env bash
# Builds the threaded test programs with ThreadSanitizer and runs the threaded
# part of them: the job pool with its queues, task sets and the decompress job
# (test_engine_jobs), the file system job (test_engine_files) and the render
# thread (the RenderManager tests of test_engine_render), the sound stand-in
# mixing on SDL's audio thread (test_platform_fmod) and the sound scenes whose
# slots its callbacks end (test_engine_sound). The first race or lock-order
# inversion ends the run with a report and a failure status.
# Installs missing Debian packages first; arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

BUILD_DIR=${BUILD_DIR:-build-tsan}
JOBS=${JOBS:-$(nproc)}

# Line tables only (-g1): reports still name file and line.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBV_SANITIZE_THREAD=ON \
  -DBV_BUILD_TESTS=ON -DBV_BUILD_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
cmake --build "$BUILD_DIR" -j "$JOBS" --target test_engine_jobs test_engine_files test_engine_render test_platform_fmod \
  test_engine_sound

# No suppressions (none are needed, Mesa and SDL included).
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
# Mesa's software rasteriser draws on the calling thread: the render thread's
# GL work stays on the threads the sanitizer sees.
export LP_NUM_THREADS=${LP_NUM_THREADS:-0}

# The tests: every suite of the jobs, files, sound stand-in and sound
# programs (the sound mixes on SDL's audio thread), and the render thread's
# suite of the render program.
suites=$(
  for program in test_engine_jobs test_engine_files test_platform_fmod test_engine_sound; do
    "$BUILD_DIR/$program" --gtest_list_tests 2>/dev/null | sed -n 's/^\([A-Za-z0-9_]*\)\.$/\1/p'
  done
  echo RenderManager
)
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" -R "^($(echo "$suites" | paste -sd '|'))\\." "$@"
