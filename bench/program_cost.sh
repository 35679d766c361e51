#!/usr/bin/env bash
# The whole program against `mpg123 -o pulse` on the rig's desktop and PulseAudio server, in
# one run:
#   1. start to first sound (bench/first_sound: from the command's start to the first sounding
#      sample the sink's monitor delivers), with a library of 10,000 songs of 10 s (1.6 GB)
#      and its index for the program, warm cache, alternating with mpg123's start on one of
#      those songs; medians and their ratio; and the time of `kestrune --version` (loading the
#      program and nothing else);
#   2. playing cost, no recorder attached (as on a desktop where nothing else listens): the
#      same song, SECONDS each, alternating, ROUNDS rounds: mpg123, the program with its window
#      hidden, the same program with the window shown. CPU (user + system, all threads) and
#      wake-ups (voluntary context switches of all threads) per second, and their ratios to
#      mpg123 over all rounds; the program's peak RSS while playing hidden;
#   3. the program paused (a tray click) for PAUSED seconds: CPU and wake-ups.
# Usage: bench/program_cost.sh [BUILD_DIR]; BENCH_SECONDS (60), BENCH_ROUNDS (3),
# BENCH_PAUSED_SECONDS (30) and BENCH_STARTS (9) shorten it; BENCH_STARTS=0 leaves out the
# starts, BENCH_ROUNDS=0 the playing and the pause.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
seconds=${BENCH_SECONDS:-60}
rounds=${BENCH_ROUNDS:-3}
paused=${BENCH_PAUSED_SECONDS:-30}
starts=${BENCH_STARTS:-9}
[[ -x $build/bench/first_sound ]] || { echo "build first_sound first (ninja -C $build bench_program)" >&2; exit 2; }
export KESTRUNE_BIN=$build/kestrune/kestrune TONE_PROBE=$build/tests/tone_probe KESTRUNE_SOURCE=$top
source "$top/tests/e2e/program_lib.sh"
prog_setup
results=$RIG_DIR/results

# ---- 1. start to first sound
if ((starts > 0)); then
    mkdir -p "$RIG_DIR/tones"
    for i in $(seq 0 9); do rig_make_tone "$RIG_DIR/tones/t$i.mp3" $((400 + 50 * i)) 30; done
    for i in $(seq 0 9); do rig_make_tone "$RIG_DIR/tones/short$i.mp3" $((400 + 50 * i)) 10; done
    source "$top/bench/song_folders.sh"
    distinct_library "$MUSIC" "$RIG_DIR"/tones/short?.mp3
    prog_options Yes Yes
    first_index

    # first_sound records the sink's monitor itself and times the first sound from the start
    # of the command it runs, on one clock; it ends the command after the sound.
    first_sound() { "$build/bench/first_sound" --device rig_sink.monitor -- "$@"; }
    program_start() {
        first_sound "$PROG/kestrune" 2>>"$PROGRAM_LOG" || fail "the program made no sound"
    }
    mpg123_start() {
        first_sound mpg123 -q -o pulse "$RIG_DIR/tones/t3.mp3" || fail "mpg123 made no sound"
    }
    median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

    program_start >/dev/null # warms the cache
    mpg123_start >/dev/null
    ours=() theirs=()
    for ((i = 0; i < starts; i++)); do
        ours+=("$(program_start)")
        theirs+=("$(mpg123_start)")
    done
    ours_median=$(printf '%s\n' "${ours[@]}" | median)
    theirs_median=$(printf '%s\n' "${theirs[@]}" | median)
    echo "start to first sound, program (ms): ${ours[*]} -> median $ours_median" | tee -a "$results"
    echo "start to first sound, mpg123 (ms): ${theirs[*]} -> median $theirs_median" | tee -a "$results"
    awk -v a="$ours_median" -v b="$theirs_median" 'BEGIN { printf "ratio of the medians, program / mpg123: %.2f\n", a / b }' | tee -a "$results"
    version=()
    for ((i = 0; i < starts; i++)); do
        t0=${EPOCHREALTIME/./}
        "$PROG/kestrune" --version >/dev/null
        version+=("$(awk -v d=$((${EPOCHREALTIME/./} - t0)) 'BEGIN { printf "%.1f", d / 1000 }')")
    done
    echo "kestrune --version (ms): ${version[*]} -> median $(printf '%s\n' "${version[@]}" | median)" | tee -a "$results"
fi
((rounds > 0)) || exit 0

# ---- 2. playing cost, no recorder
rig__end "$RIG_REC_PID" INT
RIG_REC_PID=""
rm -rf "$MUSIC"
mkdir -p "$MUSIC"
song=$MUSIC/long.mp3
rig_make_tone "$song" 440 $((2 * seconds + 60))
prog_options No No

# CPU nanoseconds of every thread so far, by the scheduler's own account (clock ticks are too
# coarse for programs that use a few of them a minute).
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ t += $1 } END { printf "%d", t }'; }
wakeups() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n }'; }
# measure NAME PID SECONDS: one line "NAME cpu_seconds wall_seconds wakeups"
measure() {
    local c0 w0 t0 c1 w1 t1
    c0=$(cpu_ns "$2") w0=$(wakeups "$2") t0=${EPOCHREALTIME/./}
    sleep "$3"
    c1=$(cpu_ns "$2") w1=$(wakeups "$2") t1=${EPOCHREALTIME/./}
    awk -v n="$1" -v c=$((c1 - c0)) -v hz=1e9 -v t=$((t1 - t0)) -v w=$((w1 - w0)) 'BEGIN {
        s = t / 1e6
        printf "%s %.3f %.3f %d\n", n, c / hz, s, w
        printf "  %s: %.3f s CPU in %.1f s = %.3f%% of one core, %.1f wake-ups/s\n", n, c / hz, s, c / hz / s * 100, w / s > "/dev/stderr" }'
}
main_window_shown() {
    local id
    for id in $(xdotool search --onlyvisible --class kestrune 2>/dev/null); do
        xwininfo -id "$id" | grep -q 'Width: 552' && return 0
    done
    return 1
}

: >"$RIG_DIR/cost"
peak_rss=0
for ((r = 1; r <= rounds; r++)); do
    echo "round $r" >&2
    mpg123 -q -o pulse "$song" >/dev/null 2>&1 &
    mpid=$!
    sleep 2
    measure mpg123 "$mpid" "$seconds" >>"$RIG_DIR/cost"
    kill -TERM "$mpid"
    wait "$mpid" 2>/dev/null || true

    prog_start
    icon=$(rig_tray_icon_window kestrune)
    sleep 3
    measure hidden "$PROG_PID" "$seconds" >>"$RIG_DIR/cost"
    hwm=$(awk '/VmHWM/ { print $2 }' "/proc/$PROG_PID/status")
    ((hwm > peak_rss)) && peak_rss=$hwm
    xdotool mousemove --window "$icon" 11 15 click 3
    sleep 0.7
    xdotool key Up Up Return # "     Open     "
    sleep 2
    main_window_shown || fail "the window did not open"
    measure shown "$PROG_PID" "$seconds" >>"$RIG_DIR/cost"
    if ((r == rounds)); then
        # ---- 3. paused: closed with its cross, then a left click on the tray icon
        read -r sw sh < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
        xdotool mousemove $(((sw - 552) / 2 + 497)) $(((sh - 123) / 2 + 17)) click 1
        sleep 1
        main_window_shown && fail "the window did not close"
        xdotool mousemove --window "$icon" 11 15 click 1
        sleep 2
        measure paused "$PROG_PID" "$paused" >>"$RIG_DIR/cost"
    fi
    kill -TERM "$PROG_PID"
    prog_wait_exit 5 || fail "the program did not end on SIGTERM"
done

awk -v rss="$peak_rss" '
    { cpu[$1] += $2; wall[$1] += $3; wake[$1] += $4 }
    END {
        for (k in cpu) printf "%s: %.3f%% of one core, %.1f wake-ups/s over %.0f s\n", k, cpu[k] / wall[k] * 100, wake[k] / wall[k], wall[k]
        m = cpu["mpg123"] / wall["mpg123"]; mw = wake["mpg123"] / wall["mpg123"]
        printf "ratio CPU, window hidden / mpg123: %.3f (target <= 0.5)\n", cpu["hidden"] / wall["hidden"] / m
        printf "ratio CPU, window shown / mpg123: %.3f (target <= 1.0)\n", cpu["shown"] / wall["shown"] / m
        printf "wake-ups/s, window hidden: %.1f (mpg123 %.1f; target <= 10)\n", wake["hidden"] / wall["hidden"], mw
        printf "paused: %.3f s CPU, %.2f wake-ups/s (target 0)\n", cpu["paused"], wake["paused"] / wall["paused"]
        printf "peak RSS playing hidden: %.1f MB (target <= 30)\n", rss / 1024
    }' "$RIG_DIR/cost" | sort | tee -a "$results"
