#!/usr/bin/env bash
# Runs two games headless on the demo level as one network game, each in its
# own temporary copy of the data directory:
#   network_game.sh <Brassvale> <data dir>
# "-network host" listens on loopback on a free port ("-networkport N");
# "-network client" joins it. The host makes the demo's net walkers one at a
# time, moves each and removes it; the client must construct one from the
# host's allocation id, follow it (a logged position at least 0.5 units from
# where it was constructed) and see it killed when the host removes it. Both
# games are then stopped with SIGTERM and must exit with status 0. Every wait
# has a limit; a game that overstays one is killed and the test fails.
set -u

exe=$(readlink -f "$1")
data=$(readlink -f "$2")

readonly kStartLimit=90   # seconds for both games to reach the demo level (ASan build)
readonly kPlayLimit=240   # seconds for the client to see a walker made, moved and killed (frames are slow under ASan, software GL and a loaded machine; the game clock caps each frame)
readonly kQuitLimit=60    # seconds from SIGTERM to the exit, heap dumps and sanitizer included

work=$(mktemp -d)
host_pid=
client_pid=
cleanup() {
    [ -n "$host_pid" ] && kill -KILL "$host_pid" 2>/dev/null
    [ -n "$client_pid" ] && kill -KILL "$client_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    for side in host client; do
        echo "---- $side output ----"
        grep -E "\(ERROR\)|Assert|DemoNetEntity|qmNetwork|network game" "$work/$side/output.txt" 2>/dev/null | head -40
        echo "..."
        tail -n 20 "$work/$side/output.txt" 2>/dev/null
    done
    exit 1
}

[ -x "$exe" ] || { echo "FAIL: no game at $exe"; exit 1; }
[ -d "$data" ] || { echo "FAIL: no data directory at $data"; exit 1; }

for side in host client; do
    mkdir -p "$work/$side/bin"  # each game finds ../data from its bin
    cp -r "$data" "$work/$side/data"
    rm -f "$work/$side/data/engine.ini"
done
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

# A UDP port nothing on this machine listens on (tests run in parallel).
port_in_use() { ss -Hlun 2>/dev/null | awk '{print $4}' | grep -qE ":$1\$"; }
port=
for _ in $(seq 1 50); do
    candidate=$((20000 + RANDOM % 30000))
    port_in_use "$candidate" || { port=$candidate; break; }
done
[ -n "$port" ] || fail "no free UDP port"

start_game() {  # side, arguments...
    local side=$1
    shift
    (cd "$work/$side/bin" && XDG_DATA_HOME="$work/$side/home" exec "$exe" -gamestate GrooveDemo "$@" \
        >"$work/$side/output.txt" 2>&1) &
}
start_game host -network host -networkport "$port"
host_pid=$!
start_game client -network client -networkport "$port"
client_pid=$!

has() { grep -qF -- "$2" "$work/$1/output.txt" 2>/dev/null; }
alive() {
    kill -0 "$host_pid" 2>/dev/null || fail "the host ended before the test was done"
    kill -0 "$client_pid" 2>/dev/null || fail "the client ended before the test was done"
}

start=$SECONDS
until has host 'geWorld: "groovedemo:groovedemo" is loaded' && has client 'geWorld: "groovedemo:groovedemo" is loaded'; do
    alive
    [ $((SECONDS - start)) -lt $kStartLimit ] || fail "the games did not load the demo level within $kStartLimit s"
    sleep 0.2
done
has host "GameMain: network game: hosting on port $port, loopback (this machine only)" ||
    fail "the host did not report hosting on loopback port $port"
has host "qmNetwork::StartHost() listening on port $port (this machine only)" || fail "the host is not listening"
has client "GameMain: network game: joining the host at 127.0.0.1:$port" || fail "the client did not report its host"

# The first walker the client constructs, seen moved and then killed.
walker=
start=$SECONDS
while :; do
    alive
    [ $((SECONDS - start)) -lt $kPlayLimit ] ||
        fail "the client did not see a walker constructed, moved and killed within $kPlayLimit s (walker: ${walker:-none})"
    if [ -z "$walker" ]; then
        walker=$(grep -oE 'DemoNetEntity: "net walker [0-9]+" constructed from the host' "$work/client/output.txt" |
            head -n 1 | grep -oE 'net walker [0-9]+')
    fi
    if [ -n "$walker" ] && has client "DemoNetEntity: \"$walker\" killed: the host removed it"; then
        break
    fi
    sleep 0.2
done
has client "qmNetwork::Update() joined the host" || fail "the client never joined the host"
has host "DemoNetEntity: the host made \"$walker\"" || fail "the host did not make \"$walker\""
has host "DemoNetEntity: the host removes \"$walker\"" || fail "the host did not remove \"$walker\""
moved=$(grep -F "DemoNetEntity: \"$walker\" follows the host:" "$work/client/output.txt" |
    sed -E 's/.*, ([0-9.]+) from where it was constructed.*/\1/' | awk '$1 >= 0.5 { print; exit }')
[ -n "$moved" ] || fail "the client's \"$walker\" did not follow the host (no logged move of 0.5 units or more)"
# Construction, follow and kill came in that order.
order=$(grep -nE "DemoNetEntity: \"$walker\" (constructed|follows|killed)" "$work/client/output.txt" |
    sed -E 's/^[0-9]+:DemoNetEntity: "[^"]*" ([a-z]+).*/\1/' | uniq | tr '\n' ' ')
[ "$order" = "constructed follows killed " ] || fail "the client's \"$walker\" went: $order"
# No check of the network path, the entities or the game's glue failed (the
# sources' assertions name their file).
grep -qE "Assert Failure! (qmNet|frNet|frEntity|qmEntity|DemoNet|GameMain|EngineGameMain|RakPeer|ReplicaManager|BitStream|NetworkID)" \
    "$work/host/output.txt" "$work/client/output.txt" && fail "an assertion of the network path was reported"

kill -TERM "$host_pid" "$client_pid"
quit_start=$SECONDS
for side in host client; do
    pid_var=${side}_pid
    while kill -0 "${!pid_var}" 2>/dev/null; do
        [ $((SECONDS - quit_start)) -lt $kQuitLimit ] || fail "the $side did not exit within $kQuitLimit s of SIGTERM"
        sleep 0.2
    done
    wait "${!pid_var}"
    status=$?
    eval "$pid_var="
    [ "$status" -eq 0 ] || fail "the $side exited with status $status after SIGTERM, expected 0"
done
echo "PASS (\"$walker\" constructed, followed $moved units, killed; port $port)"
