#!/usr/bin/env bash
# Runs the built game headless in a temporary copy of its data directory
# through its start-up order and its quit request:
#   boot_quit.sh <Brassvale> <data dir> SIGNAL [NAME]
# The game must preload the collectibles' models, enter "Dev Init", move on
# to NAME (given with -gamestate; "BlankState" without), and, stopped with
# SIGNAL (TERM or INT) once there, reach the game's quit request, fade to
# "Quit" (or be quit by the engine when too slow to) and exit with status 0,
# dumping its heaps last in the order Miscellaneous, Engine, MCP, VRAM, Sound,
# Physics, Lua. Every wait has a limit; a game that overstays one is killed.
set -u

exe=$1
data=$2
signal=$3
target=${4:-BlankState}

readonly kStartLimit=60   # seconds to reach the target state (ASan build)
readonly kQuitLimit=30       # seconds from the signal to the closing heap dumps (a loaded machine)
readonly kExitAllowance=60   # seconds of exit-time work after them

work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    echo "---- game output ----"
    grep -E "\(ERROR\)|Assert" "$work/output.txt" 2>/dev/null | head -20
    echo "..."
    tail -n 40 "$work/output.txt" 2>/dev/null
    exit 1
}

[ -x "$exe" ] || { echo "FAIL: no game at $exe"; exit 1; }
[ -d "$data" ] || { echo "FAIL: no data directory at $data"; exit 1; }
[ -f "$data/collectible.pak" ] || { echo "FAIL: no collectible.pak in $data"; exit 1; }

cp -r "$data" "$work/data"
rm -f "$work/data/engine.ini"
mkdir "$work/bin"  # the game finds ../data from here
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export XDG_DATA_HOME="$work/home"

args=()
[ $# -ge 4 ] && args=(-gamestate "$target")
cd "$work/bin"
"$exe" "${args[@]}" >"$work/output.txt" 2>&1 &
pid=$!

entered() { grep -qF "GameMain: entering game state \"$1\"" "$work/output.txt"; }

start=$SECONDS
until entered "$target"; do
    kill -0 "$pid" 2>/dev/null || { wait "$pid"; status=$?; pid=; fail "the game ended (status $status) before it entered \"$target\""; }
    [ $((SECONDS - start)) -lt $kStartLimit ] || fail "\"$target\" was not entered within $kStartLimit s"
    sleep 0.1
done
grep -qF "GameMain: 2 models of \"collectible.pak\" preloaded." "$work/output.txt" ||
    fail "the collectibles' models were not preloaded"
# The order of the states entered: "Dev Init" first, then the target.
states=$(grep -oE 'GameMain: entering game state "[^"]*"' "$work/output.txt" | sed 's/.*state //' | tr '\n' ',')
[ "$states" = "\"Dev Init\",\"$target\"," ] || fail "states entered: $states (expected \"Dev Init\" then \"$target\")"

kill -"$signal" "$pid"
# The engine's last words are its heap dumps, the Lua heap last; what follows
# is the process's exit-time work (LeakSanitizer's scan takes seconds).
quit_start=$SECONDS
until grep -qF "# End Dump Memory Heap: 'Lua'" "$work/output.txt"; do
    kill -0 "$pid" 2>/dev/null || break
    [ $((SECONDS - quit_start)) -lt $kQuitLimit ] || fail "the game did not shut down within $kQuitLimit s of SIG$signal"
    sleep 0.1
done
exit_start=$SECONDS
while kill -0 "$pid" 2>/dev/null; do
    [ $((SECONDS - exit_start)) -lt $kExitAllowance ] || fail "the game did not exit within $kExitAllowance s of its heap dumps"
    sleep 0.1
done
wait "$pid"
status=$?
pid=

[ "$status" -eq 0 ] || fail "exit status $status after SIG$signal, expected 0"
grep -qF "GameMain: quit requested" "$work/output.txt" || fail "SIG$signal did not reach the game's quit request"
# The fade to "Quit" runs on frames; a game too slow to reach it soon after
# the close (a loaded machine) is quit by the engine instead, which says so.
entered "Quit" || grep -qF "qmFoundationJob: the game has not quit" "$work/output.txt" ||
    fail "the quit request did not lead to the \"Quit\" state"
dumps=$(grep -oE "^# End Dump Memory Heap: '[^']*'" "$work/output.txt" | sed "s/.*Heap: //" |
    grep -xE "'(Miscellaneous|Engine|MCP|VRAM|Sound|Physics|Lua)'" | tail -n 7 | tr '\n' ' ')
[ "$dumps" = "'Miscellaneous' 'Engine' 'MCP' 'VRAM' 'Sound' 'Physics' 'Lua' " ] ||
    fail "heap dumps at exit: $dumps"
echo "PASS (SIG$signal in \"$target\", exit status $status)"
