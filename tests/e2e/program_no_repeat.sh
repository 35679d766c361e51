#!/usr/bin/env bash
# Five one-second songs with "Do not repeat songs": each plays once before any repeats.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup
freqs=(440 550 660 770 880)
for f in "${freqs[@]}"; do rig_make_tone "$MUSIC/tone$f.mp3" "$f" 1; done
prog_options Yes
prog_start
wait_sound "$PROG_T0" 10 >/dev/null || fail "no sound"
sleep 6
kill -TERM "$PROG_PID"
prog_wait_exit 5 || fail "the program did not end on SIGTERM"

# The sounding runs in order; songs follow each other without a gap, so each run is one song.
mapfile -t heard < <(runs "$PROG_T0" | awk '$3 != 0 { print $3 }')
((${#heard[@]} >= 5)) || fail "only ${#heard[@]} songs heard"
first_five=$(printf '%s\n' "${heard[@]:0:5}" | sort -n | tr '\n' ' ')
[[ $first_five == "440 550 660 770 880 " ]] || fail "the first five songs were ${heard[*]:0:5}"
# Each lasted its one second.
runs "$PROG_T0" | awk '$3 != 0' | head -4 | tail -3 | while read -r s e f; do
    near "$(awk -v s="$s" -v e="$e" 'BEGIN { print e - s }')" 1 0.1 || fail "$f Hz lasted $s..$e"
done
echo "PASS: ${heard[*]}"
