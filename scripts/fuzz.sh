#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (fuzz/README.md) and runs each on a
# scratch copy of its seed corpus for FUZZ_SECONDS seconds. Fails when any
# target crashes, leaks, runs out of memory or hangs on an input; the input
# is kept in $BUILD_DIR/fuzz-findings/ and the target's log in
# $BUILD_DIR/fuzz-logs/.
#
#   bash scripts/fuzz.sh                    # every target, 10 seconds each
#   FUZZ_SECONDS=600 bash scripts/fuzz.sh pak_fuzz ltb_fuzz
#
# Variables: BUILD_DIR (build-fuzz), JOBS (build jobs, all cores),
# FUZZ_SECONDS (10), FUZZ_TIMEOUT (seconds one input may take, 25).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

BUILD_DIR=${BUILD_DIR:-build-fuzz}
JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-10}
FUZZ_TIMEOUT=${FUZZ_TIMEOUT:-25}

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DBV_BUILD_FUZZ=ON -DBV_BUILD_TESTS=OFF -DBV_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" --target bv_fuzz_all -j "$JOBS"

# The targets the configure registered (fuzz/targets.txt), or those named.
if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets <"$BUILD_DIR/fuzz/targets.txt"
fi

findings="$BUILD_DIR/fuzz-findings"
logs="$BUILD_DIR/fuzz-logs"
mkdir -p "$findings" "$logs"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failed=()
for target in "${targets[@]}"; do
  program="$BUILD_DIR/fuzz/$target"
  if [ ! -x "$program" ]; then
    echo "fuzz.sh: no fuzz target $target" >&2
    failed+=("$target")
    continue
  fi
  corpus="$scratch/$target"
  mkdir -p "$corpus"
  cp -r "$BUILD_DIR/corpus/$target/." "$corpus/" 2>/dev/null || true
  log="$logs/$target.log"
  status=0
  "$program" "$corpus" -max_total_time="$FUZZ_SECONDS" -rss_limit_mb=2048 -timeout="$FUZZ_TIMEOUT" \
    -artifact_prefix="$findings/$target-" -print_final_stats=1 >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ "$status" -ne 0 ]; then
    echo "fuzz.sh: $target FAILED (status $status) after ${runs:-?} runs; see $log"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*fuzz check failed|artifact_prefix)' "$log" | head -n 5 || true
    failed+=("$target")
  else
    echo "fuzz.sh: $target ok, ${runs:-?} runs in ${FUZZ_SECONDS} s"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: findings in ${failed[*]}" >&2
  exit 1
fi
