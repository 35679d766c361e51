#!/usr/bin/env bash
# Three songs of 0.8 s with "Do not repeat songs", heard over fifteen cycles: each cycle plays
# each song once, and no song follows itself where one cycle ends and the next begins. The
# songs join without a gap, so a song played twice in a row would be one run of 1.6 s.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup
freqs=(440 660 880)
for f in "${freqs[@]}"; do rig_make_tone "$MUSIC/tone$f.mp3" "$f" 0.8; done
prog_options Yes
prog_start
wait_sound "$PROG_T0" 10 >/dev/null || fail "no sound"
wait_for 60 bash -c "(( \$(\"$TONE_PROBE\" \"$RIG_REC\" --from $PROG_T0 | awk '\$3 != 0' | wc -l) > 46 ))" ||
    fail "the songs did not go on: $(runs "$PROG_T0" | tr '\n' ';')"
kill -TERM "$PROG_PID"
prog_wait_exit 5 || fail "the program did not end on SIGTERM"

# Every run but the last (cut by the end) is one song of 0.8 s.
mapfile -t sounding < <(runs "$PROG_T0" | awk '$3 != 0')
unset 'sounding[-1]'
heard=()
for r in "${sounding[@]}"; do
    read -r s e f <<<"$r"
    near "$(awk -v s="$s" -v e="$e" 'BEGIN { print e - s }')" 0.8 0.15 ||
        fail "a run of $f Hz from $s to $e: a song twice in a row, or cut; runs $(printf '%s;' "${sounding[@]}")"
    heard+=("$f")
done
((${#heard[@]} >= 45)) || fail "only ${#heard[@]} songs heard"
for ((c = 0; c + 3 <= ${#heard[@]}; c += 3)); do
    cycle=$(printf '%s\n' "${heard[@]:c:3}" | sort -n | tr '\n' ' ')
    [[ $cycle == "440 660 880 " ]] || fail "cycle $((c / 3 + 1)) was ${heard[*]:c:3}; all: ${heard[*]}"
done
echo "PASS: ${#heard[@]} songs, $((${#heard[@]} / 3)) cycles, none twice in a row: ${heard[*]}"
