#!/usr/bin/env bash
# A library with a broken file among good songs goes on playing the good ones: the broken
# one is skipped at once, without a message box and without a pause in the sound.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup
for f in 440 550 660; do rig_make_tone "$MUSIC/tone$f.mp3" "$f" 1; done
head -c 20000 /dev/zero | tr '\0' 'x' >"$MUSIC/broken.mp3"
prog_options Yes
prog_start
wait_sound "$PROG_T0" 10 >/dev/null || fail "no sound"
icon=$(rig_tray_icon_window kestrune) || fail "no tray icon"
sleep 6.5
prog_alive || fail "the program ended"
shown=$(visible_windows "$icon")
[[ -z $shown ]] || fail "a window appeared: $(for w in $shown; do xdotool getwindowname "$w"; done)"
# Where the sound starts, read again now that the recording around it is complete (the end of
# a growing recording can show a sound a few milliseconds early).
start=$(runs "$PROG_T0" | awk '$3 != 0 { print $1; exit }')
end=$(add "$start" 6)
mapfile -t heard < <(runs "$start" "$end")
# No silence between the songs, and every good song was heard.
for r in "${heard[@]}"; do
    [[ ${r##* } != 0 ]] || fail "a silence while playing: ${heard[*]}"
done
for f in 440 550 660; do
    printf '%s\n' "${heard[@]}" | awk -v f="$f" '$3 == f { found = 1 } END { exit !found }' ||
        fail "$f Hz never played: ${heard[*]}"
done
kill -TERM "$PROG_PID"
prog_wait_exit 5 || fail "no end on SIGTERM"
echo "PASS: ${#heard[@]} runs of sound without a gap: $(printf '%s;' "${heard[@]}")"
