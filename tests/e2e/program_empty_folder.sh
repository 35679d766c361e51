#!/usr/bin/env bash
# An empty song folder: the warning, then the Options dialog; Cancel ends the program, which
# never played and never put an icon into the tray.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup
prog_options
prog_start
warning=$(wait_window '^Warning' 10) || fail "no warning"
text=$(xdotool getwindowname "$warning")
# Captions are exactly the box's own, with no program or song name added.
[[ $(caption "$warning") == Warning ]] || fail "the warning's caption is \"$(caption "$warning")\""
icon_present && fail "a tray icon before the library exists"
xdotool windowfocus --sync "$warning" key Return
options=$(wait_window '^Options' 10) || fail "no Options dialog after the warning"
[[ $(caption "$options") == Options ]] || fail "the dialog's caption is \"$(caption "$options")\""
prog_alive || fail "the program ended early"
# Cancel: 75 x 25 at 384,232 of the dialog.
xdotool mousemove --window "$options" 421 244 click 1
prog_wait_exit 5 || fail "Cancel did not end the program"
((PROG_RC == 0)) || fail "the program ended with status $PROG_RC"
icon_present && fail "a tray icon after Cancel"
[[ $(runs "$PROG_T0" | awk '$3 != 0' | wc -l) -eq 0 ]] || fail "something played"
echo "PASS: \"$text\", then Options, Cancel ended the program"
