#!/usr/bin/env bash
# A song through the rig's PulseAudio server with nothing recording its null sink (the sink
# then takes its sound in large, irregular blocks) and no progress reports asked for, so that
# the engine sleeps between the server's requests as long as it may. Several starts in one
# server: each time the server's buffer for the stream must stay well filled while it plays
# (it asks for more when a third of it is free), and the engine must wake only a few times a
# second for it.
set -euo pipefail
source "$KESTRUNE_SOURCE/scripts/rig.sh"
rig_start --audio-only
rig__end "$RIG_REC_PID" INT
RIG_REC_PID=""

fail() { echo "FAIL: $*" >&2; echo "--- driver log" >&2; grep -v 'timecode\|position' "$RIG_DIR/log" >&2 || true; exit 1; }

# The stream's "Buffer Latency" in ms (what the server holds of it), empty without a stream.
held_ms() {
    pactl list sink-inputs | awk '/^Sink Input #/ { ms = "" } /Buffer Latency:/ { ms = int($3 / 1000) }
        /application.name = "Kestrune"/ { print ms; exit }'
}

rig_make_tone "$RIG_DIR/a.mp3" 440 20
# A silent stream from another client keeps the null sink running between the starts (as
# other programs' sound would). Now and then the sink still takes a new stream's sound far
# faster than it plays; play_once's callers tell that from a starving engine below.
pacat --playback --raw /dev/zero &
silence=$!
trap 'kill "$silence" 2>/dev/null || true; rig_stop' EXIT
sleep 2
# play_once RUN: plays the song for 8 s, samples what the server holds of the stream and counts
# the driver's wake-ups; sets `samples`, `wakeups` and `low` (a sample well below a full buffer).
play_once() {
    {
        echo "open $RIG_DIR/a.mp3"; echo "progress off"; echo play; echo "wait state=1 10"
        echo "sleep 2.5"; echo usage; echo "sleep 5"; echo usage; echo stop; echo quit
    } | timeout 60 "$ENGINE_DRIVER" --output pulse >"$RIG_DIR/log" &
    local driver=$! ms w0 w1
    sleep 3
    samples=()
    for _ in 1 2 3 4 5 6 7 8; do
        samples+=("$(held_ms)")
        sleep 0.5
    done
    wait "$driver" || fail "run $1: the driver failed"
    grep -q 'output-error' "$RIG_DIR/log" && fail "run $1: an output error"
    # Voluntary context switches of the whole driver over the 5 s between the two readings.
    read -r w0 w1 < <(awk '$2 == "usage" { printf "%s ", $5 } END { print "" }' "$RIG_DIR/log")
    [[ -n ${w1:-} ]] || fail "run $1: no usage readings"
    wakeups=$((w1 - w0))
    low=0
    for ms in "${samples[@]}"; do
        [[ -n $ms ]] || fail "run $1: no stream on the server while playing"
        # Refilled once 500 ms are free, so about 1000..1500 ms; well below is a starving stream.
        ((ms >= 700)) || low=1
    done
    echo "run $1: the server held (ms) ${samples[*]}; $wakeups wake-ups in 5 s"
}

for run in 1 2 3 4 5; do
    for attempt in 1 2 3; do
        play_once "$run"
        # A stream held short while the engine kept waking is the null sink running ahead of the
        # clock now and then (it then takes a whole song in a few seconds), which says nothing of
        # the engine: that run is played again. Held short while the engine slept is the fault.
        ((low && wakeups >= 5)) || break
        echo "run $run: the sink ran ahead; again"
    done
    ((low == 0)) || fail "run $run: the server held too little of the stream (${samples[*]} ms)"
    ((wakeups <= 40)) || fail "run $run: $wakeups wake-ups in 5 s while playing"
done
echo PASS
