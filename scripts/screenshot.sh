#!/usr/bin/env bash
# Makes the metainfo's screenshot, resources/desktop/screenshot-window.png: the main window
# of a build (build/ unless KESTRUNE_BUILD_DIR says otherwise) while a song plays, on the
# end-to-end rig's headless desktop (scripts/rig.sh), opened from the tray menu as a person
# would.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTRUNE_BUILD_DIR:-$top/build}
export KESTRUNE_SOURCE=$top KESTRUNE_BIN=$build/kestrune/kestrune TONE_PROBE=$build/tests/tone_probe
source "$top/tests/e2e/program_lib.sh"

prog_setup
sox -q -n -r 44100 -c 2 -b 16 "$RIG_DIR/song.wav" synth 200 sine 440 vol 0.5
lame --quiet -b 192 "$RIG_DIR/song.wav" "$MUSIC/Morning Walk.mp3"
prog_options No No
prog_start
icon=$(rig_tray_icon_window kestrune) || fail "no tray icon"
wait_sound "$PROG_T0" 15 >/dev/null || fail "no sound"
open_from_tray "$icon"
win=$(main_window)
sleep 5 # some seconds of the song, shown in the times and the position
import -window "$win" "$RIG_DIR/shot.png"
convert "$RIG_DIR/shot.png" -strip "$top/resources/desktop/screenshot-window.png"
identify "$top/resources/desktop/screenshot-window.png"
