#!/usr/bin/env bash
# Wake-ups of the hidden program, per thread, for one or more builds on the same rig, in
# alternating rounds: playing with its window hidden for SECONDS, then paused (a left click on
# its tray icon) for SECONDS. A wake-up is a context switch of a thread (voluntary and
# involuntary, from /proc/PID/task/*/status), summed by thread name.
# Usage: bench/program_wakeups.sh [BUILD_DIR...] (default: build); BENCH_SECONDS (20) and
# BENCH_ROUNDS (2); BENCH_RIG=--sni puts a StatusNotifierItem host (xfce4-panel) in place of
# the XEmbed tray; BENCH_CORE runs the program on that core alone. Also the CPU time (user +
# system, all threads) per second of each state.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
(($#)) || set -- "$top/build"
builds=("$@")
seconds=${BENCH_SECONDS:-20}
rounds=${BENCH_ROUNDS:-2}
export KESTRUNE_BIN=${builds[0]}/kestrune/kestrune TONE_PROBE=$top/build/tests/tone_probe
export KESTRUNE_SOURCE=$top
source "$top/tests/e2e/program_lib.sh"
source "$top/tests/e2e/sni_lib.sh"
# shellcheck disable=SC2086
prog_setup ${BENCH_RIG:-}
rig__end "$RIG_REC_PID" INT # nothing listens, as on a desktop
RIG_REC_PID=""
rig_make_tone "$MUSIC/long.mp3" 440 $((2 * seconds + 60))
for i in "${!builds[@]}"; do
    KESTRUNE_BIN=${builds[$i]}/kestrune/kestrune prog_folder "$RIG_DIR/prog$i"
    prog_options No No
done

# threads PID: one line per thread, "TID NAME SWITCHES"; the first thread is named "main"
threads() {
    local t name
    for t in /proc/"$1"/task/*; do
        name=$(tr ' ' _ <"$t/comm" 2>/dev/null) || continue
        [[ ${t##*/} == "$1" ]] && name=main
        printf '%s %s %s\n' "${t##*/}" "$name" \
            "$(awk '/ctxt_switches/ { n += $2 } END { print n + 0 }' "$t/status" 2>/dev/null)"
    done
}
# cpu_ticks PID: user + system time of all its threads, in clock ticks
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# measure BUILD STATE PID: lines "BUILD STATE THREAD SWITCHES SECONDS" into the results, and
# "BUILD STATE TICKS SECONDS" into the CPU times
measure() {
    local before after t0 t1 c0 c1
    before=$(threads "$3") t0=${EPOCHREALTIME/./} c0=$(cpu_ticks "$3")
    sleep "$seconds"
    after=$(threads "$3") t1=${EPOCHREALTIME/./} c1=$(cpu_ticks "$3")
    printf '%s %s %d %.3f\n' "$1" "$2" $((c1 - c0)) "$(awk -v t=$((t1 - t0)) 'BEGIN { print t / 1e6 }')" \
        >>"$RIG_DIR/cpu"
    awk -v b="$1" -v s="$2" -v t=$((t1 - t0)) '
        NR == FNR { was[$1] = $3; next }
        { n[$2] += $3 - was[$1] }
        END { for (k in n) printf "%s %s %s %d %.3f\n", b, s, k, n[k], t / 1e6 }' \
        <(echo "$before") <(echo "$after") >>"$RIG_DIR/wakeups"
}

: >"$RIG_DIR/wakeups"
: >"$RIG_DIR/cpu"
for ((r = 1; r <= rounds; r++)); do
    for i in "${!builds[@]}"; do
        echo "round $r: ${builds[$i]}" >&2
        PROG=$RIG_DIR/prog$i
        prog_start
        if [[ ${BENCH_RIG:-} == --sni ]]; then
            sni_find_item 10 || fail "no item on the StatusNotifierItem host"
        else
            icon=$(rig_tray_icon_window kestrune) || fail "no tray icon"
        fi
        sleep 3
        measure "$i" playing "$PROG_PID"
        if [[ ${BENCH_RIG:-} == --sni ]]; then
            sni_call Activate int32:10 int32:10 || fail "Activate was refused"
        else
            xdotool mousemove --window "$icon" 11 15 click 1
        fi
        sleep 2
        measure "$i" paused "$PROG_PID"
        kill -TERM "$PROG_PID"
        prog_wait_exit 5 || fail "the program did not end on SIGTERM"
    done
done

for i in "${!builds[@]}"; do
    echo "build $i: ${builds[$i]}"
    for state in playing paused; do
        awk -v b="$i" -v s="$state" '
            $1 == b && $2 == s { n[$3] += $4; wall[$3] += $5 }
            END {
                total = 0; line = ""
                for (k in n) {
                    rate = n[k] / wall[k]; total += rate
                    line = line sprintf(" %s %.2f", k, rate)
                }
                printf "  %s: %.2f wake-ups/s;%s\n", s, total, line
            }' "$RIG_DIR/wakeups"
        awk -v b="$i" -v s="$state" -v hz="$(getconf CLK_TCK)" '
            $1 == b && $2 == s { ticks += $3; wall += $4 }
            END { printf "  %s: CPU %.2f ms/s\n", s, 1000 * ticks / hz / wall }' "$RIG_DIR/cpu"
    done
done
