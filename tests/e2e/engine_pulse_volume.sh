#!/usr/bin/env bash
# The volume through a real PulseAudio server, checked on the recording of its null sink: the
# engine sets the stream's own volume, so PCM level 50 must sound at (50/100)^3 = 0.125 of the
# full level, as the software gain of the other outputs does; the change must be heard at once
# although the server holds over a second of sound; a pause must fall silent at once; and the
# position read from the engine must follow what is heard.
set -euo pipefail
source "$KESTRUNE_SOURCE/scripts/rig.sh"
rig_start --audio-only

fail() { echo "FAIL: $*" >&2; echo "--- driver log" >&2; grep -v 'timecode\|position ' "$RIG_DIR/log" >&2 || true; exit 1; }

rig_make_tone "$RIG_DIR/a.mp3" 440 6
{
    echo "open $RIG_DIR/a.mp3"; echo play; echo "wait state=1 10"; echo "sleep 1.5"
    echo "position"; echo "volume -1 50 -1"; echo "sleep 1.5"; echo pause; echo "wait state=2 5"
    echo "position"; echo "sleep 0.5"; echo "position"; echo "sleep 0.3"
} | timeout 60 "$ENGINE_DRIVER" --output pulse >"$RIG_DIR/log" || fail "the driver failed"
rig_pulse_kill
"$LEVEL_PROBE" "$RIG_REC" 5 >"$RIG_DIR/levels"

at() { awk -v w="$1" '$2 == "cmd" && $3 == w { print $1; exit }' "$RIG_DIR/log"; }
t_volume=$(awk -v t="$(at volume)" -v t0="$RIG_REC_T0" 'BEGIN { printf "%.4f", t - t0 }')
t_pause=$(awk -v t="$(at pause)" -v t0="$RIG_REC_T0" 'BEGIN { printf "%.4f", t - t0 }')

# The level of the tone: the median peak of the blocks in a stretch of the recording.
level() { awk -v a="$1" -v b="$2" '$1 >= a && $1 < b { print $2 }' "$RIG_DIR/levels" | sort -n |
    awk '{ v[NR] = $1 } END { print (NR ? v[int((NR + 1) / 2)] : 0) }'; }
full=$(level "$(awk -v t="$t_volume" 'BEGIN { print t - 0.8 }')" "$(awk -v t="$t_volume" 'BEGIN { print t - 0.1 }')")
half=$(level "$(awk -v t="$t_volume" 'BEGIN { print t + 0.2 }')" "$(awk -v t="$t_pause" 'BEGIN { print t - 0.1 }')")
((full > 10000)) || fail "the tone before the change peaks at $full, expected about 16384"
awk -v a="$half" -v b="$full" 'BEGIN { r = a / b; exit !(r > 0.12 && r < 0.13) }' ||
    fail "level 50 sounds at $half of $full ($(awk -v a="$half" -v b="$full" 'BEGIN { print a / b }')), expected 0.125"

# When the change and the silence came: the first block after the command below a threshold.
first_below() { awk -v t="$1" -v l="$2" '$1 >= t - 0.02 && $2 < l { print $1 - t; exit }' "$RIG_DIR/levels"; }
step=$(first_below "$t_volume" $((full / 2)))
quiet=$(first_below "$t_pause" 100)
[[ -n $step && -n $quiet ]] || fail "no volume step ($step) or no silence ($quiet) after the commands"
echo "volume step heard after ${step} s, silence after ${quiet} s (5 ms blocks; the sink renders 10 ms)"
awk -v s="$step" -v q="$quiet" 'BEGIN { exit !(s < 0.06 && q < 0.06) }' ||
    fail "the change took ${step} s and the pause ${quiet} s; expected both well under 60 ms"

# The position read at the pause stands still and matches the recording's tone up to the pause.
read -r p1 p2 < <(awk '$2 == "position-ms" { v[++n] = $4 } END { print v[2], v[3] }' "$RIG_DIR/log")
[[ $p1 == "$p2" ]] || fail "the position moved while paused: $p1 then $p2"
sounded=$(awk -v t="$t_pause" '$2 >= 100 && $1 < t + 0.1 { if (!s) s = $1; e = $1 + 0.005 } END { printf "%d", (e - s) * 1000 }' "$RIG_DIR/levels")
awk -v p="$p1" -v s="$sounded" 'BEGIN { d = p - s; exit !(d < 30 && d > -30) }' ||
    fail "position at the pause $p1 ms, but the recording sounded for $sounded ms"
echo "PASS: level ratio $(awk -v a="$half" -v b="$full" 'BEGIN { printf "%.4f", a / b }'), position $p1 ms against $sounded ms heard"
