#!/usr/bin/env bash
# The volume set through the desktop's media controls is the volume at the next start: level
# 50 set with playerctl, the program ended and started again, and the song is heard at
# (50/100)^3 of the level it had at the first start.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup
rig_make_tone "$MUSIC/a.mp3" 440 60
prog_options Yes

# level FROM TO: the median peak of the 10 ms blocks heard between two moments.
level() {
    "$LEVEL_PROBE" "$RIG_REC" 10 | awk -v a="$1" -v b="$2" '$1 >= a && $1 < b { print $2 }' |
        sort -n | awk '{ v[NR] = $1 } END { print (NR ? v[int((NR + 1) / 2)] : 0) }'
}

prog_start
read -r start _ < <(wait_sound "$PROG_T0" 10) || fail "no sound"
sleep 1.2
full=$(level "$(add "$start" 0.3)" "$(add "$start" 1.0)")
((full > 10000)) || fail "the song starts at $full, not at the full level"
wait_for 10 bash -c 'playerctl -p kestrune status >/dev/null 2>&1' || fail "no media controls"
playerctl -p kestrune volume 0.5 || fail "playerctl could not set the volume"
wait_for 5 bash -c '[[ $(playerctl -p kestrune volume 2>/dev/null) == 0.5* ]]' ||
    fail "the volume reads $(playerctl -p kestrune volume 2>&1)"
kill -TERM "$PROG_PID"
prog_wait_exit 5 || fail "the program did not end on SIGTERM"

prog_start
read -r start _ < <(wait_sound "$PROG_T0" 10) || fail "no sound after the restart"
sleep 1.2
now=$(level "$(add "$start" 0.3)" "$(add "$start" 1.0)")
kill -TERM "$PROG_PID"
prog_wait_exit 5 || fail "the program did not end on SIGTERM"
awk -v a="$now" -v b="$full" 'BEGIN { r = a / b; exit !(r > 0.125 * 0.96 - 0.005 && r < 0.125 * 1.04 + 0.005) }' ||
    fail "after the restart the song is heard at $(awk -v a="$now" -v b="$full" 'BEGIN { printf "%.3f", a / b }') of the full level, not 0.125"
echo "PASS: full level $full, after the restart $now ($(awk -v a="$now" -v b="$full" 'BEGIN { printf "%.3f", a / b }'))"
