#!/usr/bin/env bash
# A program folder without Readme.txt: the error report comes at start; once it is closed
# the program goes on (tray icon, sound), and "Help" shows an empty Readme window whose Ok
# closes it.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_rig

# A program folder without Readme.txt.
prog_folder "$RIG_DIR/program" skin_default.jpg
MUSIC=$RIG_DIR/songs/
mkdir -p "$MUSIC"
rig_make_tone "${MUSIC}song.mp3" 440 30
prog_options
prog_start
wait_for 15 error_report_window || fail "no error report at start"
report=$(error_report_window)
# No tray icon and no sound while the report waits for its answer.
sleep 1
xwininfo -root -tree | grep -q '("kestrune" "kestrune")  22x' &&
    fail "the program went on before the report was closed"
xdotool windowfocus --sync "$report" key Return
wait_for 10 sh -c "! xdotool search --onlyvisible --name '^Kestrune\$' | grep -qx $report" ||
    fail "the report did not close"
t_closed=$(rig_now)
icon=$(rig_tray_icon_window kestrune) || fail "no tray icon after the report"
sleep 2

# Help: the Readme window, empty; its Ok closes it.
open_from_tray "$icon"
click_in "$(main_window)" 48 16
sleep 0.5
xdotool key Down Down Down Return # Options, Open File, Help
wait_for 10 window_named Readme.txt || fail "Help did not show the Readme window"
readme=$(window_named Readme.txt)
import -window "$readme" "$RIG_DIR/readme.png"
# An empty memo: its area holds nothing but the background colour (and the frame).
colours=$(convert "$RIG_DIR/readme.png" -crop 560x380+20+20 +repage -unique-colors txt:- | grep -c '^[0-9]')
((colours == 1)) || fail "the Readme window's text box is not empty ($colours colours)"
xdotool windowfocus --sync "$readme" key Return
wait_for 10 sh -c "! xdotool search --onlyvisible --name '^Readme.txt\$'" || fail "Ok did not close the Readme window"
prog_alive || fail "the program ended"

stop_program
song_only_after_report "$t_closed"
echo "PASS"
