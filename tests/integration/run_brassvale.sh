#!/usr/bin/env bash
# Runs the built game headless in a temporary copy of its data directory and
# checks how it ends.
#   run_brassvale.sh <Brassvale> <data dir> sigterm
#       the game is stopped with SIGTERM once its frame loop runs; it must
#       exit with status 0 and write ./engine.ini back.
#   run_brassvale.sh <Brassvale> <data dir> missing-autoload
#       without autoload.pak start-up cannot complete; the game must exit on
#       its own with a non-zero status and name the package.
set -u

exe=$1
data=$2
mode=$3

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

case $mode in
sigterm) ;;
missing-autoload) rm -f "$work/data/autoload.pak" ;;
*) echo "unknown mode $mode"; exit 2 ;;
esac

export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
# The profile folder of the platform services stays inside the temporary tree.
export XDG_DATA_HOME="$work/home"

cd "$work/bin"
"$exe" >"$work/output.txt" 2>&1 &
pid=$!

ready_marker="qmFoundationJob::Init() Start-up complete."
if [ "$mode" = sigterm ]; then
    # Wait until the frame loop runs (the test's own time-out bounds this).
    until grep -qF "$ready_marker" "$work/output.txt"; do
        kill -0 "$pid" 2>/dev/null || { wait "$pid"; fail "the game ended (status $?) before its loop ran"; }
        sleep 0.1
    done
    kill -TERM "$pid"
fi

wait "$pid"
status=$?

case $mode in
sigterm)
    [ "$status" -eq 0 ] || fail "exit status $status, expected 0"
    [ -f "$work/data/engine.ini" ] || fail "engine.ini was not written back"
    grep -q "fakeFullScreen" "$work/data/engine.ini" || fail "engine.ini lacks the window settings"
    ;;
missing-autoload)
    [ "$status" -ne 0 ] || fail "exit status 0 without autoload.pak"
    grep -qF "autoload.pak" "$work/output.txt" || fail "the failure does not name autoload.pak"
    grep -qF "$ready_marker" "$work/output.txt" && fail "start-up reported complete without autoload.pak"
    ;;
esac
echo "PASS ($mode, exit status $status)"
