#!/usr/bin/env bash
# A skin that cannot be loaded (a JPEG cut in half): the error report comes at start, before
# any sound and before the tray icon; once it is closed the program goes on and plays.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_rig

prog_folder "$RIG_DIR/program" Readme.txt skin_default.jpg
size=$(stat -c %s "$PROG/skin_default.jpg")
truncate -s $((size / 2)) "$PROG/skin_default.jpg"
MUSIC=$RIG_DIR/songs
mkdir -p "$MUSIC"
rig_make_tone "$MUSIC/song.mp3" 440 30
prog_options
prog_start
wait_for 15 error_report_window || fail "no error report at start"
report=$(error_report_window)
sleep 1
icon_present && fail "the tray icon came before the report was closed"
xdotool windowfocus --sync "$report" key Return
wait_for 10 sh -c "! xdotool search --onlyvisible --name '^Kestrune\$' | grep -qx $report" ||
    fail "the report did not close"
t_closed=$(rig_now)
rig_tray_icon_window kestrune >/dev/null || fail "no tray icon after the report"
sleep 2
prog_alive || fail "the program ended"
stop_program
song_only_after_report "$t_closed"
