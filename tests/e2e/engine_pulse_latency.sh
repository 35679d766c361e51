#!/usr/bin/env bash
# Songs end on time on a sink that nobody reads: a null sink with no recorder renders in large
# blocks and reports a latency of its own that stands still while nothing reads it. A series
# of 4 s songs played one after the other, as the player does, must change every 4 s or so,
# and a song with junk after its last frame among them ends there, without an input error
# (the decoder meets the junk while a second and more of the song still waits in the server).
set -euo pipefail
source "$KESTRUNE_SOURCE/scripts/rig.sh"
rig_start --audio-only

fail() {
    echo "FAIL: $*" >&2
    echo "--- driver log" >&2
    grep -v 'timecode\|position\|level' "$RIG_DIR/log" >&2 || true
    echo "--- sinks" >&2
    pactl list short sinks >&2 || true
    exit 1
}

# A second null sink, never recorded; the engine's stream goes there.
pactl load-module module-null-sink sink_name=unread_sink rate=44100 channels=2 >/dev/null ||
    fail "cannot load a second null sink"
export PULSE_SINK=unread_sink

songs=()
for f in 440 550 660 770 880 990; do
    rig_make_tone "$RIG_DIR/t$f.mp3" "$f" 4
    songs+=("$RIG_DIR/t$f.mp3")
done
# The third song: junk after its last frame.
head -c 2000 /dev/urandom >>"$RIG_DIR/t660.mp3"

{
    for s in "${songs[@]}"; do
        echo "open $s"
        echo play
        echo "wait state=3 30"
    done
    echo "sleep 0.3"
} | timeout 200 "$ENGINE_DRIVER" --output pulse >"$RIG_DIR/log" || fail "the driver failed or timed out"

! grep -q 'input-error\|output-error' "$RIG_DIR/log" || fail "an error was reported"
# For each song: from its play command to its end.
mapfile -t lengths < <(awk '
    $2 == "cmd" && $3 == "play" { start = $1 }
    $2 == "state" && $4 == "3" && start != "" { printf "%.3f\n", $1 - start; start = "" }
' "$RIG_DIR/log")
((${#lengths[@]} == ${#songs[@]})) || fail "${#lengths[@]} of ${#songs[@]} songs ended"
# A song is heard in 4 s; the end may come a little early (the next song is written before the
# last moments of this one are heard) or a little late (the sink starts late), never seconds late.
for i in "${!lengths[@]}"; do
    awk -v t="${lengths[$i]}" 'BEGIN { exit !(t >= 3.3 && t <= 5.0) }' ||
        fail "song $((i + 1)) took ${lengths[$i]} s from play to its end: ${lengths[*]}"
done
echo "PASS: 4 s songs on an unread sink ended after $(printf '%s ' "${lengths[@]}")s"
