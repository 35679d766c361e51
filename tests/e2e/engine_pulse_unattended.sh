#!/usr/bin/env bash
# A song through the rig's PulseAudio server to a sink whose clock the test holds: a pipe sink
# read by paced_reader, which never takes the sound faster than real time, takes it in small
# or in large blocks, and now and then stops reading (a suspended sink: nothing takes the
# sound). No progress reports are asked for, so the engine sleeps between the server's
# requests as long as it may. Several starts in one server, and each time:
# - the server's buffer for the stream stays well filled while it plays (the server asks for
#   more when a third of it is free);
# - what the sink took has no drop-out: each start is one unbroken run of the tone;
# - the engine wakes only a few times a second for it.
# (A null sink with nobody recording it is no such sink: it takes its sound in blocks of
# seconds and at times far faster than the clock, which no buffer can ride out.)
set -euo pipefail
source "$KESTRUNE_SOURCE/scripts/rig.sh"
rig_start --audio-only
rig__end "$RIG_REC_PID" INT
RIG_REC_PID=""

reader=""
trap 'rig__end "$reader" TERM; rig_stop' EXIT
fail() { echo "FAIL: $*" >&2; echo "--- driver log" >&2; grep -v 'timecode\|position' "$RIG_DIR/log" >&2 || true; exit 1; }

fifo=$RIG_DIR/sink.fifo
pactl load-module module-pipe-sink file="$fifo" sink_name=paced_sink format=s16le rate=44100 \
    channels=2 >/dev/null || fail "the server has no pipe sink"
pactl set-default-sink paced_sink

# The stream's "Buffer Latency" in ms (what the server holds of it), empty without a stream.
held_ms() {
    pactl list sink-inputs | awk '/^Sink Input #/ { ms = "" } /Buffer Latency:/ { ms = int($3 / 1000) }
        /application.name = "Kestrune"/ { print ms; exit }'
}

# reader_start FILE BLOCK_MS / reader_stop: the listener of the pipe sink.
reader_start() {
    "$PACED_READER" "$fifo" "$1" "$2" &
    reader=$!
}
reader_stop() {
    rig__end "$reader" TERM
    reader=""
}

rig_make_tone "$RIG_DIR/a.mp3" 440 20
# play_once RUN: plays the song for 7.5 s, samples what the server holds of the stream (the
# sink stopped for 1.5 s in the middle) and counts the driver's wake-ups; sets `samples` and
# `wakeups`.
play_once() {
    {
        echo "open $RIG_DIR/a.mp3"; echo "progress off"; echo play; echo "wait state=1 10"
        echo "sleep 2.5"; echo usage; echo "sleep 5"; echo usage
        echo stop; echo quit
    } | timeout 60 "$ENGINE_DRIVER" --output pulse >"$RIG_DIR/log" &
    local driver=$! ms w0 w1 i
    sleep 3
    samples=()
    for i in 1 2 3 4 5 6 7 8; do
        samples+=("$(held_ms)")
        ((i == 3)) && kill -STOP "$reader"
        ((i == 6)) && kill -CONT "$reader"
        sleep 0.5
    done
    wait "$driver" || fail "run $1: the driver failed"
    grep -q 'output-error' "$RIG_DIR/log" && fail "run $1: an output error"
    # Voluntary context switches of the whole driver over the 5 s between the two readings.
    read -r w0 w1 < <(awk '$2 == "usage" { printf "%s ", $5 } END { print "" }' "$RIG_DIR/log")
    [[ -n ${w1:-} ]] || fail "run $1: no usage readings"
    wakeups=$((w1 - w0))
    echo "run $1: the server held (ms) ${samples[*]}; $wakeups wake-ups in 5 s"
    for ms in "${samples[@]}"; do
        [[ -n $ms ]] || fail "run $1: no stream on the server while playing"
        # Refilled once 500 ms are free, so about 1000..1500 ms; well below is a starving
        # stream (and the sink never takes more than 200 ms at once).
        ((ms >= 700)) || fail "run $1: the server held too little of the stream (${samples[*]} ms)"
    done
    ((wakeups <= 40)) || fail "run $1: $wakeups wake-ups in 5 s while playing"
    # The sink plays out what it holds of this run before the next starts: silence between.
    sleep 1.5
}

# heard_runs FILE: the runs of the tone in what the sink took, "START_S END_S" a line; a
# single 5 ms block of silence ends a run.
heard_runs() {
    "$LEVEL_PROBE" "$1" 5 | awk -v block=0.005 '
        { loud = $2 > 1000 }
        loud && !on { start = $1; on = 1 }
        !loud && on { printf "%.3f %.3f\n", start, $1; on = 0 }
        END { if (on) printf "%.3f %.3f\n", start, $1 + block }'
}

run=0
for block in 10 200; do
    heard=$RIG_DIR/heard-$block.wav
    reader_start "$heard" "$block"
    starts=0
    for _ in 1 2 3; do
        run=$((run + 1)) starts=$((starts + 1))
        play_once "$run"
    done
    reader_stop
    heard_runs "$heard" >"$RIG_DIR/runs-$block"
    echo "read in $block ms blocks, the tone's runs (s): $(tr '\n' ',' <"$RIG_DIR/runs-$block")"
    (($(wc -l <"$RIG_DIR/runs-$block") == starts)) ||
        fail "read in $block ms blocks: $starts starts but these runs of the tone: $(tr '\n' ',' <"$RIG_DIR/runs-$block")"
    # Each run is what the sink took of a start: 7.5 s of play, 1.5 s of them with the sink
    # stopped, less the start-up.
    awk '$2 - $1 < 5.5 { bad = 1 } END { exit bad }' "$RIG_DIR/runs-$block" ||
        fail "read in $block ms blocks: a run of the tone is short"
done
echo PASS
