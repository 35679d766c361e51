#!/usr/bin/env bash
# Playing cost: 60 s of real-time playing through the rig's PulseAudio null sink, the whole
# engine process (engine_driver, all threads) against `mpg123 -o pulse` on the same file in the
# same run: CPU seconds, share of one core, and voluntary context switches (wake-ups) per
# second. The engine plays as the hidden program does, with no time and position reports;
# a second, shorter run has them on (the window shown). Then 30 s paused: the engine's
# wake-ups while nothing plays (target 0). The last lines are the ratios.
#   BENCH_SECONDS (60) and BENCH_PAUSED_SECONDS (30) shorten the runs.
set -euo pipefail
source "$(dirname "$0")/engine_common.sh"
source "$top/scripts/rig.sh"
rig_start --audio-only
seconds=${BENCH_SECONDS:-60}
paused=${BENCH_PAUSED_SECONDS:-30}

song=$RIG_DIR/minute.mp3
sox -R -q -n -r 44100 -c 2 -b 16 -t wav - synth "$seconds" pinknoise sine 440 vol 0.4 |
    lame --quiet -b 128 - "$song"

report() { # NAME USAGE_LINE
    awk -v n="$1" '{ c = $2 + $3; printf "%s: %.3f s CPU in %.1f s = %.3f%% of one core, %d wake-ups (%.1f/s), %d preempted\n", n, c, $6, c / $6 * 100, $4, $4 / $6, $5 }' <<<"$2"
}
u_engine=$(printf 'progress off\nopen %s\nplay\nwait state=3 %d\n' "$song" $((seconds + 30)) |
    "$run_usage" "$driver" --output pulse 2>&1 >/dev/null | grep '^usage')
report "engine, no progress reports (pulse)" "$u_engine"
u_mpg123=$("$run_usage" mpg123 -q -o pulse "$song" 2>&1 >/dev/null | grep '^usage')
report "mpg123 -o pulse" "$u_mpg123"
shown=$((seconds / 2))
u_shown=$(printf 'open %s\nplay\nsleep %d\n' "$song" "$shown" |
    "$run_usage" "$driver" --output pulse 2>&1 >/dev/null | grep '^usage')
report "engine, progress reports on, first ${shown} s (pulse)" "$u_shown"

# Paused: the driver's own usage right after the pause and after the quiet stretch. Its main
# thread wakes once for the sleep and once for the second look.
printf 'open %s\nplay\nsleep 2\npause\nwait state=2 5\nsleep 0.5\nusage\nsleep %d\nusage\n' \
    "$song" "$paused" | "$driver" --output pulse >"$RIG_DIR/paused.log"
awk -v s="$paused" '$2 == "usage" { t[++n] = $1; c[n] = $3 + $4; w[n] = $5 } END {
    d = t[2] - t[1]; printf "engine paused %.1f s: %.3f s CPU, %d wake-ups (%.2f/s; the driver itself accounts for 2)\n", d, c[2] - c[1], w[2] - w[1], (w[2] - w[1]) / d }' "$RIG_DIR/paused.log"

awk -v a="$(cpu_of "$u_engine")" -v b="$(cpu_of "$u_mpg123")" \
    'BEGIN { printf "ratio engine/mpg123 CPU: %.3f (target <= 0.5)\n", a / b }'
awk -v a="$u_engine" -v b="$u_mpg123" 'BEGIN { split(a, x, " "); split(b, y, " ")
    printf "ratio engine/mpg123 wake-ups: %.3f (engine %.1f/s; target <= 10/s)\n", (x[4] / x[6]) / (y[4] / y[6]), x[4] / x[6] }'
