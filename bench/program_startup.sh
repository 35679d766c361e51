#!/usr/bin/env bash
# The program's start-up and its cost while playing, on the rig's desktop:
#   1. the time from the start of the program to its first sound (bench/first_sound), with a
#      library of 10,000 songs of 10 s (1.6 GB) and its index (warm cache), several runs,
#      median;
#   2. the peak resident memory and the CPU share over 60 s of playing with the window hidden.
# Usage: bench/program_startup.sh [BUILD_DIR] [RUNS] [SECONDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
count=${2:-9}
seconds=${3:-60}
[[ -x $build/bench/first_sound ]] || { echo "build first_sound first (ninja -C $build bench_program)" >&2; exit 2; }
export KESTRUNE_BIN=$build/kestrune/kestrune TONE_PROBE=$build/tests/tone_probe KESTRUNE_SOURCE=$top
source "$top/tests/e2e/program_lib.sh"
prog_setup

source "$top/bench/song_folders.sh"
mkdir -p "$RIG_DIR/tones"
for i in $(seq 0 9); do rig_make_tone "$RIG_DIR/tones/t$i.mp3" $((400 + 50 * i)) 10; done
distinct_library "$MUSIC" "$RIG_DIR"/tones/t?.mp3
prog_options Yes Yes

# bench/first_sound starts the program, records the sink's monitor itself and times the first
# sound on one clock; it ends the program after the sound.
one_start() {
    "$build/bench/first_sound" --device rig_sink.monitor -- "$PROG/kestrune" 2>>"$PROGRAM_LOG" ||
        fail "no sound"
}

first_index
one_start >/dev/null # warms the cache
delays=()
for ((i = 0; i < count; i++)); do delays+=("$(one_start)"); done
sorted=$(printf '%s\n' "${delays[@]}" | sort -n | tr '\n' ' ')
median=$(printf '%s\n' "${delays[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
echo "start to first sound (ms): $sorted-> median $median"

prog_start
wait_sound "$PROG_T0" 10 >/dev/null || fail "no sound"
ticks=$(getconf CLK_TCK)
cpu() { awk '{ print $14 + $15 }' "/proc/$PROG_PID/stat"; }
c0=$(cpu)
t0=${EPOCHREALTIME/./}
sleep "$seconds"
c1=$(cpu)
t1=${EPOCHREALTIME/./}
hwm=$(awk '/VmHWM/ { print $2 }' "/proc/$PROG_PID/status")
rss=$(awk '/VmRSS/ { print $2 }' "/proc/$PROG_PID/status")
threads=$(awk '/Threads/ { print $2 }' "/proc/$PROG_PID/status")
share=$(awk -v c=$((c1 - c0)) -v k="$ticks" -v t=$((t1 - t0)) 'BEGIN { printf "%.2f", 100 * c / k / (t / 1e6) }')
kill -TERM "$PROG_PID"
prog_wait_exit 5 || fail "no end on SIGTERM"
echo "playing ${seconds} s, window hidden: peak RSS $hwm kB (now $rss kB), CPU $share % of one core, $threads threads"
