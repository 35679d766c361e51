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
# other programs' sound would). Now and then the sink still takes a stream's sound far faster
# than the clock: the listener has heard more than the time played, or the server holds
# nothing although the engine keeps waking to fill it (a starving engine is one asleep while
# the server runs dry). Such a sink stays odd for a while, so that run is played again on a
# new server.
silence=""
silence_start() {
    pacat --playback --raw /dev/zero &
    silence=$!
    sleep 2
}
silence_start
trap 'kill "$silence" 2>/dev/null || true; rig_stop' EXIT
# A sink that ran ahead stays ahead until the clock catches up: a new server starts afresh.
server_again() {
    kill "$silence" 2>/dev/null || true
    wait "$silence" 2>/dev/null || true
    rig_pulse_kill
    rig_pulse_start || fail "the server did not start again"
    rig__end "$RIG_REC_PID" INT
    RIG_REC_PID=""
    silence_start
}
# play_once RUN: plays the song for 8 s, samples what the server holds of the stream and counts
# the driver's wake-ups; sets `samples`, `wakeups`, `low` (a sample well below a full buffer)
# and `ahead` (the sink took the song faster than the clock ran).
play_once() {
    {
        echo "open $RIG_DIR/a.mp3"; echo "progress off"; echo play; echo "wait state=1 10"
        echo "sleep 2.5"; echo usage; echo position; echo "sleep 5"; echo usage; echo position
        echo stop; echo quit
    } | timeout 60 "$ENGINE_DRIVER" --output pulse >"$RIG_DIR/log" &
    local driver=$! ms w0 w1 h0 h1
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
    # Heard milliseconds 2.5 s and 7.5 s after the start (give or take the first 200 ms
    # buffered before the sound starts).
    read -r h0 h1 < <(awk '$2 == "position-ms" { printf "%s ", $4 } END { print "" }' "$RIG_DIR/log")
    [[ -n ${h1:-} ]] || fail "run $1: no position readings"
    ahead=0
    ((h0 > 4000 || h1 - h0 > 6500 || wakeups >= 5)) && ahead=1
    low=0
    for ms in "${samples[@]}"; do
        [[ -n $ms ]] || fail "run $1: no stream on the server while playing"
        # Refilled once 500 ms are free, so about 1000..1500 ms; well below is a starving stream.
        ((ms >= 700)) || low=1
    done
    echo "run $1: the server held (ms) ${samples[*]}; heard $h0 and $h1 ms; $wakeups wake-ups in 5 s"
}

for run in 1 2 3 4 5; do
    for attempt in 1 2 3; do
        play_once "$run"
        # Held short because the sink took the song ahead of the clock says nothing of the
        # engine. Held short while the engine slept is the fault.
        ((low && ahead)) || break
        echo "run $run: the sink ran ahead; again on a new server"
        server_again
    done
    ((low == 0)) || fail "run $run: the server held too little of the stream (${samples[*]} ms)"
    ((wakeups <= 40)) || fail "run $run: $wakeups wake-ups in 5 s while playing"
done
echo PASS
