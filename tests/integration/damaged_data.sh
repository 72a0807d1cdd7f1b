#!/usr/bin/env bash
# Runs one row of the damaged-data start-up table (damaged_data.rows, beside
# this script; its header describes the columns and outcomes):
#
#   damaged_data.sh <Brassvale> <bvdamage> <bvpak> <build dir> ROW
#
# The row gets its own temporary copy of <build dir>/data, damaged as the row
# says, and the game runs headless from a bin/ folder beside it. Every wait
# has a limit: a game that overstays it is killed (SIGKILL) and the row fails
# with the elapsed time, so a hang fails the row instead of stalling ctest.
# Prints one verdict line (exit status, elapsed time, the "(ERROR)" line that
# named the damaged file); on failure also the game's error and assertion
# lines and the end of its output.
#
# LeakSanitizer's exit-time scan of the engine's heaps takes seconds on its
# own (many on a loaded machine). It runs on the first run of a "fails" row,
# whose 20 s then end at the engine's closing heap dumps, with a separate
# allowance for the process's exit-time work after them; it is switched off
# where a shutdown after a signal is timed ("reports" and "quits" rows) and
# on the repeats of a row.
set -u

exe=$1
damage_tool=$2
pak_tool=$3
build=$4
row=$5
rows_file=$(dirname "$0")/damaged_data.rows
# Absolute, since the game runs from its own folder.
exe=$(realpath -e -- "$exe" 2>/dev/null || echo "$exe")

# Limits, in milliseconds.
readonly kStartupLimit=20000  # start-up, failed or completed (ASan build)
readonly kExitAllowance=30000 # exit-time work once the engine has shut down
readonly kQuitLimit=5000      # from a quit signal to the exit
readonly kSettle=2000         # an optional row runs on this long after its report
readonly kMaxReports=3        # reports of the damaged file an optional row allows

readonly ready_marker="qmFoundationJob::Init() Start-up complete."
readonly state_marker='GameMain: entering game state "GrooveDemo"'
# The engine's last words are its heap dumps, the Lua heap last; what
# follows is the process's exit-time work (static destructors, the
# sanitizers' reports and LeakSanitizer's scan).
readonly closing_marker="End Dump Memory Heap: 'Lua'"

# The packages whose assets a row may damage, rebuilt as the build makes
# them: package file, its staged folder (below the build dir), then the
# PREFIX=folder of each other asset prefix it carries. Kept in step with
# cmake/data.cmake (with the navigation file it adds and what
# cmake/envmesh.cmake, groove.cmake, model.cmake and tex.cmake add to the
# level package) and cmake/shaders.cmake: every rebuild is first compared
# with the built package, so a stale line fails the row.
readonly packages=(
    "autoload.pak data-stage/autoload _engine=data-stage/_engine"
    "global.pak data-stage/global"
    "groovedemo.pak data-stage/groovedemo groovedemo=data-nav/groovedemo groovedemo=data-envmesh/groovedemo groovedemo=data-groove/groovedemo groovedemo=data-models/groovedemo groovedemo=lut-stage"
    "_qmshaders.pak shaders-gen/_qmshaders"
    "_fonts.pak fonts"
    "intro.pak data-stage/intro"
)

work=
pid=
status=
run=
verdict_line=

now_ms() { local t=${EPOCHREALTIME/./}; echo $((10#$t / 1000)); }
# to_ms SECONDS: "0.25" -> 250.
to_ms() {
    local int=${1%%.*} frac=
    [[ $1 == *.* ]] && frac=${1#*.}
    frac=${frac}000
    echo $((10#${int:-0} * 1000 + 10#${frac:0:3}))
}
seconds() { printf '%d.%03ds' $(($1 / 1000)) $(($1 % 1000)); }
start_ms=$(now_ms)

cleanup() {
    [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
    [ -n "$work" ] && rm -rf "$work"
}
trap cleanup EXIT
# A time-out of the test runner kills the game with the script.
trap 'exit 1' TERM INT HUP

describe_status() {
    if [ "$1" -gt 128 ]; then echo "$1, killed by signal $(($1 - 128))"; else echo "$1"; fi
}

# fail REASON: prints the verdict and what the game said, exits 1.
fail() {
    local which=
    [ -n "$run" ] && [ "$runs" -gt 1 ] && which=" (run $run of $runs)"
    echo "FAIL $row$which: $*${status:+ (exit status $(describe_status "$status"))}, after $(seconds $(($(now_ms) - start_ms)))"
    if [ -n "$work" ] && [ -f "$work/output.txt" ]; then
        echo "---- the game's error and assertion lines (first 12) ----"
        grep -E -- '\(ERROR\)|Assert Failure|Sanitizer|runtime error' "$work/output.txt" | grep -v '^\[' | head -n 12
        if grep -qE -- '^==[0-9]+==ERROR: ' "$work/output.txt"; then
            echo "---- the sanitizer's report (first 40 lines) ----"
            sed -n '/^==[0-9]*==ERROR: /,/^==[0-9]*==ABORTING/p' "$work/output.txt" | head -n 40
        fi
        echo "---- the end of its output, heap dumps left out ----"
        grep -Ev -- '^( |#|$)' "$work/output.txt" | tail -n 25
        if grep -qF -- "$closing_marker" "$work/output.txt"; then
            echo "---- (the engine's closing heap dumps were printed: it was past its own shutdown)"
        else
            echo "---- (no closing heap dumps: the engine's shutdown had not finished)"
        fi
    fi
    exit 1
}

# ---------------------------------------------------------------- the row

line=$(awk -v name="$row" '$1 == name' "$rows_file")
[ -n "$line" ] || { echo "FAIL $row: no such row in $rows_file"; exit 1; }
read -r _ runs outcome target damage <<<"$line"
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "FAIL $row: bad RUNS \"$runs\""; exit 1; }
case $outcome in
fails | reports | quits) ;;
*) echo "FAIL $row: unknown outcome \"$outcome\""; exit 1 ;;
esac

for tool in "$exe" "$damage_tool" "$pak_tool"; do
    [ -x "$tool" ] || { echo "FAIL $row: no program at $tool"; exit 1; }
done
[ -d "$build/data" ] || { echo "FAIL $row: no data folder at $build/data"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/bv_damaged_XXXXXX")
cp -r "$build/data" "$work/data"
rm -f "$work/data/engine.ini"
mkdir "$work/bin" "$work/home"  # the game finds ../data from bin/

# damage_file FILE DAMAGE...: "missing" or bvdamage actions.
damage_file() {
    local file=$1
    shift
    [ -f "$file" ] || fail "cannot damage $file: no such file"
    if [ "$*" = missing ]; then
        rm -f "$file"
    else
        "$damage_tool" "$file" "$@" || fail "bvdamage refused \"$*\" on $file"
    fi
}

# damage_asset PACKAGE:FILE DAMAGE...: rebuilds the package that carries the
# asset from a copy of its staged folders, with the asset damaged.
damage_asset() {
    local asset=$1
    shift
    local prefix=${asset%%:*} rel=${asset#*:}
    local spec pak='' folder extra entry carried=''
    for spec in "${packages[@]}"; do
        read -r pak folder extra <<<"$spec"
        [ "${pak%.pak}" = "$prefix" ] && carried=1
        for entry in $extra; do
            [ "${entry%%=*}" = "$prefix" ] && carried=1
        done
        [ -n "$carried" ] && break
    done
    [ -n "$carried" ] || fail "no package in this script's table carries \"$prefix:\" assets"

    # Each staged folder is copied apart (a package may carry several folders
    # under one prefix) and mounted again in the build's order; the package's
    # file name gives the first folder's prefix.
    local mounts=() own='' file='' i=0
    mkdir -p "$work/stage" "$work/rebuilt"
    for entry in "${pak%.pak}=$folder" $extra; do
        # A configure empties the stage folders until the next build.
        [ -n "$(ls -A "$build/${entry#*=}" 2>/dev/null)" ] ||
            fail "the staged folder $build/${entry#*=} is empty or missing: build the default target first"
        i=$((i + 1))
        cp -r "$build/${entry#*=}" "$work/stage/$i"
        if [ $i -eq 1 ]; then
            own="$work/stage/$i"
        else
            mounts+=("${entry%%=*}=$work/stage/$i")
        fi
        if [ "${entry%%=*}" = "$prefix" ] && [ -e "$work/stage/$i/$rel" ]; then
            file="$work/stage/$i/$rel"
        fi
    done
    "$pak_tool" "$work/rebuilt/$pak" "$own" "${mounts[@]}" || fail "bvpak cannot rebuild $pak"
    cmp -s "$work/rebuilt/$pak" "$work/data/$pak" ||
        fail "$pak rebuilt from its staged folders differs from the built one: the package table here is stale"

    [ -n "$file" ] || fail "no staged folder of $pak holds \"$asset\""
    damage_file "$file" "$@"
    "$pak_tool" "$work/data/$pak" "$own" "${mounts[@]}" || fail "bvpak cannot rebuild $pak"
}

read -ra damage_words <<<"$damage"
case $target in
-) ;;
*:*) damage_asset "$target" "${damage_words[@]}" ;;
*) damage_file "$work/data/$target" "${damage_words[@]}" ;;
esac
# The text an "(ERROR)" line must hold: the file name, for an asset the part
# after the colon.
named=${target#*:}

# ---------------------------------------------------------------- running the game

export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
# The profile folder of the platform services stays inside the temporary tree.
export XDG_DATA_HOME="$work/home"
base_asan_options=${ASAN_OPTIONS:-}

# launch LEAK_CHECK(0|1): starts the game in the background.
launch() {
    rm -f "$work/output.txt"
    local asan=$base_asan_options
    [ "$1" = 0 ] && asan="${asan:+$asan:}detect_leaks=0"
    run_start_ms=$(now_ms)
    (cd "$work/bin" && ASAN_OPTIONS=$asan exec "$exe" -gamestate GrooveDemo) >"$work/output.txt" 2>&1 &
    pid=$!
    status=
}

alive() { kill -0 "$pid" 2>/dev/null; }

# reap: the game has ended; its status into $status.
reap() {
    wait "$pid"
    status=$?
    pid=
}

# The game's threads (name, state, kernel wait) and child processes, for a
# row that has to kill it: where each thread waits tells a hang in the
# engine's shutdown from the sanitizer's exit-time work.
thread_list() {
    local task name stat state wchan children='' list=()
    # Builtins only: on a loaded machine a fork per thread takes seconds.
    for task in /proc/"$pid"/task/*; do
        read -r name <"$task/comm" 2>/dev/null || continue
        read -r stat <"$task/stat" 2>/dev/null
        state=${stat##*) }
        wchan=
        read -r wchan <"$task/wchan" 2>/dev/null
        [ "$wchan" = 0 ] && wchan=
        list+=("$name (${state%% *}${wchan:+ $wchan})")
    done
    printf '%s\n' "${list[@]}" | sort | uniq -c | sed -E 's/^ *1 //; s/^ *([0-9]+) (.*)$/\2 x\1/' | paste -sd ';' | sed 's/;/; /g'
    for task in /proc/"$pid"/task/*; do
        read -r stat <"$task/children" 2>/dev/null && children+="$stat "
    done
    [ -n "$children" ] && echo "child processes: $children"
}

# kill_hung REASON: the game overstayed a limit.
kill_hung() {
    local after
    after=$(seconds $(($(now_ms) - run_start_ms)))
    echo "threads of the game when it was killed: $(thread_list)"
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
    fail "$1; killed $after after launch"
}

seen() { grep -qF -- "$1" "$work/output.txt"; }

# Reports of the damaged file: "(ERROR)" lines naming it. The log echoes each
# debug line with a "[channel] " tag, so the plain and the tagged copies are
# counted apart and the larger count is the number of reports.
error_lines() { grep -F -- "(ERROR)" "$work/output.txt" | grep -F -- "$named"; }
report_count() {
    local plain tagged
    plain=$(error_lines | grep -cv '^\[')
    tagged=$(error_lines | grep -c '^\[')
    echo $((plain > tagged ? plain : tagged))
}
first_report() {
    local first
    first=$(error_lines | grep -v '^\[' | head -n 1)
    [ -n "$first" ] || first=$(error_lines | head -n 1)
    echo "$first"
}

# wait_for LIMIT_MS TEXT...: true once every text is in the output; false
# when the game ends or the limit passes first ($why says which).
wait_for() {
    local until=$(($(now_ms) + $1)) limit=$1 text missing
    shift
    for (( ; ; )); do
        missing=
        for text in "$@"; do
            seen "$text" || { missing=$text; break; }
        done
        [ -z "$missing" ] && return 0
        if ! alive; then
            reap
            why="the game ended before it printed \"$missing\""
            return 1
        fi
        if [ "$(now_ms)" -ge "$until" ]; then
            why="no \"$missing\" within $((limit / 1000)) s"
            return 1
        fi
        sleep 0.05
    done
}

# signal_and_wait SIGNAL: the game must end with status 0 within the quit limit.
signal_and_wait() {
    kill -"$1" "$pid"
    local sent
    sent=$(now_ms)
    while alive; do
        [ "$(now_ms)" -lt $((sent + kQuitLimit)) ] || kill_hung "no exit within $((kQuitLimit / 1000)) s of SIG$1"
        sleep 0.05
    done
    reap
    quit_ms=$(($(now_ms) - sent))
    [ "$status" -eq 0 ] || fail "expected exit status 0 after SIG$1"
}

# Required data: start-up fails on its own, with status 1 and a report.
# The start-up limit runs until the engine's closing heap dumps; the
# exit-time work after them has its own allowance (LeakSanitizer's scan alone
# takes seconds, many on a loaded machine).
run_fails() {
    launch $((run == 1))
    local until=$((run_start_ms + kStartupLimit)) engine_done=
    while alive; do
        seen "$ready_marker" && kill_hung "start-up completed on damaged required data"
        if [ -z "$engine_done" ] && seen "$closing_marker"; then
            engine_done=$(now_ms)
            [ "$engine_done" -lt "$until" ] && until=$((engine_done + kExitAllowance))
        fi
        if [ "$(now_ms)" -ge "$until" ]; then
            [ -n "$engine_done" ] || kill_hung "no exit within $((kStartupLimit / 1000)) s of launch"
            kill_hung "the engine shut down $(seconds $((engine_done - run_start_ms))) after launch, but the process did not end within $((kExitAllowance / 1000)) s more"
        fi
        sleep 0.05
    done
    reap
    seen "$ready_marker" && fail "start-up completed on damaged required data"
    [ "$status" -eq 1 ] || fail "expected exit status 1"
    verdict_line=$(first_report)
    [ -n "$verdict_line" ] || fail "no \"(ERROR)\" line names $named"
    if [ -n "$engine_done" ]; then
        verdict_line="$verdict_line [engine shut down $(seconds $((engine_done - run_start_ms))) after launch]"
    fi
}

# Optional data: the game reports it once or a few times and runs on.
run_reports() {
    launch 0
    if ! wait_for $kStartupLimit "$ready_marker" "$state_marker"; then
        [ -n "$pid" ] && kill_hung "$why"
        fail "$why"
    fi
    # The file is read while the first state loads; wait for its report,
    # then let the game run on long enough to show a flood or a crash.
    local until=$((run_start_ms + kStartupLimit))
    until [ -n "$(error_lines)" ]; do
        alive || { reap; fail "the game ended without an \"(ERROR)\" line naming $named"; }
        [ "$(now_ms)" -lt "$until" ] ||
            kill_hung "no \"(ERROR)\" line names $named within $((kStartupLimit / 1000)) s of launch"
        sleep 0.05
    done
    sleep "$(seconds $kSettle | tr -d s)"
    alive || { reap; fail "the game did not run on after reporting $named"; }
    local count
    count=$(report_count)
    [ "$count" -le $kMaxReports ] || kill_hung "$count \"(ERROR)\" lines name $named (at most $kMaxReports wanted)"
    verdict_line="$(first_report) [$count report(s)]"
    signal_and_wait TERM
    verdict_line="$verdict_line; exit $quit_ms ms after SIGTERM"
}

# Quitting: a signal during start-up or once the game runs ends it cleanly.
run_quits() {
    local signal when
    read -r signal when <<<"$damage"
    if ! [[ $signal =~ ^(TERM|INT)$ && $when =~ ^(running|[0-9]*\.?[0-9]+)$ ]]; then
        fail "a quits row wants \"TERM|INT SECONDS|running\", not \"$damage\""
    fi
    launch 0
    if [ "$when" = running ]; then
        if ! wait_for $kStartupLimit "$ready_marker" "$state_marker"; then
            [ -n "$pid" ] && kill_hung "$why"
            fail "$why"
        fi
        verdict_line="SIG$signal once the first game state was entered"
    else
        # Not before the game's own first line: a signal that comes while the
        # loader or the sanitizer runtime is still starting the process tests
        # neither the game nor its start-up.
        if ! wait_for $kStartupLimit "qmMemory::Init()"; then
            [ -n "$pid" ] && kill_hung "$why"
            fail "$why"
        fi
        local at=$((run_start_ms + $(to_ms "$when")))
        while [ "$(now_ms)" -lt "$at" ]; do sleep 0.02; done
        alive || { reap; fail "the game ended before SIG$signal was sent"; }
        local sent_after
        sent_after=$(seconds $(($(now_ms) - run_start_ms)))
        if seen "$ready_marker"; then
            verdict_line="SIG$signal ${sent_after} after launch, but start-up had already completed"
        else
            verdict_line="SIG$signal ${sent_after} after launch, during start-up (last line then: $(grep -Ev '^( |#|$)' "$work/output.txt" | tail -n 1))"
        fi
    fi
    signal_and_wait "$signal"
    verdict_line="$verdict_line; exit $quit_ms ms after it"
}

longest_ms=0
for ((run = 1; run <= runs; ++run)); do
    "run_$outcome"
    run_ms=$(($(now_ms) - run_start_ms))
    [ "$run_ms" -gt "$longest_ms" ] && longest_ms=$run_ms
done
run=
total=$(seconds $(($(now_ms) - start_ms)))
if [ "$runs" -gt 1 ]; then
    echo "PASS $row: $runs runs, each exit status $status (longest $(seconds $longest_ms)), $total in all: $verdict_line"
else
    echo "PASS $row: exit status $status, run $(seconds $longest_ms), $total in all: $verdict_line"
fi
