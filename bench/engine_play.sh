#!/usr/bin/env bash
# Playing cost: 60 s of real-time playing through the rig's PulseAudio null sink, the whole
# engine process (engine_driver) against `mpg123 -o pulse` on the same file: CPU seconds, share
# of one core, and voluntary context switches (wake-ups) per second. The last line is the ratio.
set -euo pipefail
source "$(dirname "$0")/engine_common.sh"
source "$top/scripts/rig.sh"
rig_start --audio-only

song=$RIG_DIR/minute.mp3
sox -R -q -n -r 44100 -c 2 -b 16 -t wav - synth 60 pinknoise sine 440 vol 0.4 | lame --quiet -b 128 - "$song"

report() { # NAME USAGE_LINE
    awk -v n="$1" '{ c = $2 + $3; printf "%s: %.3f s CPU in %.1f s = %.2f%% of one core, %d wake-ups (%.1f/s), %d preempted\n", n, c, $6, c / $6 * 100, $4, $4 / $6, $5 }' <<<"$2"
}
u_engine=$(printf 'open %s\nplay\nwait state=3 90\n' "$song" |
    "$run_usage" "$driver" --output pulse 2>&1 >/dev/null | grep '^usage')
report "engine (pulse)" "$u_engine"
u_mpg123=$("$run_usage" mpg123 -q -o pulse "$song" 2>&1 >/dev/null | grep '^usage')
report "mpg123 -o pulse" "$u_mpg123"
awk -v a="$(cpu_of "$u_engine")" -v b="$(cpu_of "$u_mpg123")" \
    'BEGIN { printf "ratio engine/mpg123 CPU: %.3f (target <= 1.2, aim 0.5)\n", a / b }'
