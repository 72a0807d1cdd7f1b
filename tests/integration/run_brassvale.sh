#!/usr/bin/env bash
# Runs the built game headless in a temporary copy of its data directory and
# checks how it ends.
#   run_brassvale.sh <Brassvale> <data dir> sigterm
#       the game is stopped with SIGTERM once its frame loop runs; it must
#       exit with status 0 and write ./engine.ini back.
#   run_brassvale.sh <Brassvale> <data dir> gamestate NAME
#       started with "-gamestate NAME", the game must enter that game state
#       first; it is then stopped as in the sigterm mode.
#   run_brassvale.sh <Brassvale> <data dir> groovedemo
#       the game must enter the first game state, the groove demo level, and
#       report its world loaded (package, level files and grooves); it is
#       then stopped as in the sigterm mode.
#   run_brassvale.sh <Brassvale> <data dir> quit
#       started with "-gamestate Quit", the quit screen must end the game on
#       its own (within 60 s) with status 0, after writing ./engine.ini back.
#   run_brassvale.sh <Brassvale> <data dir> missing-autoload
#       without autoload.pak start-up cannot complete; the game must exit on
#       its own with a non-zero status and name the package.
set -u

exe=$1
data=$2
mode=$3
state=${4:-}

fail() {
    echo "FAIL: $*"
    echo "---- game output ----"
    tail -n 60 "$work/output.txt" 2>/dev/null
    exit 1
}

[ -x "$exe" ] || { echo "FAIL: no game at $exe"; exit 1; }
[ -d "$data" ] || { echo "FAIL: no data directory at $data"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$data" "$work/data"
rm -f "$work/data/engine.ini"
mkdir "$work/bin"  # the game finds ../data from here

args=()
case $mode in
sigterm | groovedemo) args=(-gamestate GrooveDemo) ;;
gamestate) args=(-gamestate "$state") ;;
quit) state=Quit args=(-gamestate "$state") ;;
missing-autoload) rm -f "$work/data/autoload.pak" ;;
*) echo "unknown mode $mode"; exit 2 ;;
esac

export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
# The profile folder of the platform services stays inside the temporary tree.
export XDG_DATA_HOME="$work/home"

cd "$work/bin"
"$exe" "${args[@]}" >"$work/output.txt" 2>&1 &
pid=$!

ready_marker="qmFoundationJob::Init() Start-up complete."
# The game flow enters the first game state of the demo table (or the one
# asked for) a few frames after start-up.
state_marker="GameMain: entering game state \"${state:-GrooveDemo}\""
# The groove demo level reports when its world has loaded.
loaded_marker="geWorld: \"groovedemo:groovedemo\" is loaded"
[ "$mode" = groovedemo ] || loaded_marker=$state_marker
if [ "$mode" != missing-autoload ] && [ "$mode" != quit ]; then
    # Wait until the frame loop runs and the game state is entered (the
    # test's own time-out bounds this).
    until grep -qF "$ready_marker" "$work/output.txt" && grep -qF "$state_marker" "$work/output.txt" &&
        grep -qF "$loaded_marker" "$work/output.txt"; do
        kill -0 "$pid" 2>/dev/null || { wait "$pid"; fail "the game ended (status $?) before it entered a game state"; }
        sleep 0.1
    done
    kill -TERM "$pid"
fi
if [ "$mode" = quit ]; then
    # The quit screen ends the program itself; a game still running after
    # the limit is killed and fails.
    waited=0
    while kill -0 "$pid" 2>/dev/null && [ $waited -lt 600 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid"
        wait "$pid"
        fail "the quit screen did not end the game within 60 s"
    fi
fi

wait "$pid"
status=$?

case $mode in
sigterm | gamestate | groovedemo | quit)
    [ "$status" -eq 0 ] || fail "exit status $status, expected 0"
    [ -f "$work/data/engine.ini" ] || fail "engine.ini was not written back"
    grep -q "fakeFullScreen" "$work/data/engine.ini" || fail "engine.ini lacks the window settings"
    [ "$(grep -cF "$state_marker" "$work/output.txt")" -eq 1 ] ||
        fail "the game did not enter its game state exactly once"
    if [ "$mode" = quit ]; then
        grep -qF "$ready_marker" "$work/output.txt" || fail "start-up did not complete"
        grep -qF "$state_marker" "$work/output.txt" || fail "the game did not enter \"Quit\""
    fi
    ;;
missing-autoload)
    [ "$status" -ne 0 ] || fail "exit status 0 without autoload.pak"
    grep -qF "autoload.pak" "$work/output.txt" || fail "the failure does not name autoload.pak"
    grep -qF "$ready_marker" "$work/output.txt" && fail "start-up reported complete without autoload.pak"
    ;;
esac
echo "PASS ($mode, exit status $status)"
