#!/usr/bin/env bash
# A start plays a song at once with no window shown and puts its icon into the tray;
# --help and --version answer without starting anything.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup

"$PROG/kestrune" --version | grep -qx 'kestrune [0-9.]*' || fail "--version"
"$PROG/kestrune" --help | grep -q '^Usage: kestrune \[FILE\]' || fail "--help"
[[ ! -e $PROG/options.ini ]] || fail "--help or --version touched the options"

rig_make_tone "$MUSIC/a.mp3" 440 4
rig_make_tone "$MUSIC/b.mp3" 660 4
prog_options
prog_start
first=$(wait_sound "$PROG_T0" 10) || fail "no sound within 10 s of the start"
read -r at freq <<<"$first"
[[ $freq == 440 || $freq == 660 ]] || fail "the first sound is $freq Hz, no song of the library"
delay=$(awk -v a="$at" -v b="$PROG_T0" 'BEGIN { printf "%.3f", a - b }')
near "$delay" 0 1.5 || fail "the first sound came $delay s after the start"

icon=$(rig_tray_icon_window kestrune) || fail "no tray icon"
sleep 0.5
others=$(visible_windows "$icon")
[[ -z $others ]] || fail "a window is shown: $(for w in $others; do xdotool getwindowname "$w"; done)"
prog_alive || fail "the program ended"

kill -TERM "$PROG_PID"
prog_wait_exit 5 || fail "the program did not end on SIGTERM"
echo "PASS: first sound $delay s after the start ($freq Hz); icon $icon; no window"
