#!/usr/bin/env bash
# An empty song folder in options.ini ("mp3dir=", the default without a documents folder) holds
# no songs: the warning and the Options dialog come at once, nothing is searched or played (a
# song elsewhere on the disk stays unheard), and after Cancel the file still says "mp3dir=".
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup
rig_make_tone "$MUSIC/a.mp3" 440 4 # findable by a walk from the root
prog_options
sed -i 's|^mp3dir=.*\r$|mp3dir=\r|' "$PROG/options.ini"
grep -q $'^mp3dir=\r$' "$PROG/options.ini" || fail "the fixture has no empty mp3dir"
before=$(cat "$PROG/options.ini")
prog_start
warning=$(wait_window '^Warning' 10) || fail "no warning"
xdotool windowfocus --sync "$warning" key Return
options=$(wait_window '^Options' 10) || fail "no Options dialog after the warning"
xdotool mousemove --window "$options" 421 244 click 1 # Cancel
prog_wait_exit 5 || fail "Cancel did not end the program"
((PROG_RC == 0)) || fail "the program ended with status $PROG_RC"
[[ $(runs "$PROG_T0" | awk '$3 != 0' | wc -l) -eq 0 ]] || fail "something played: $(runs "$PROG_T0")"
[[ $(cat "$PROG/options.ini") == "$before" ]] || fail "options.ini changed: $(cat -A "$PROG/options.ini")"
echo "PASS: empty mp3dir: warning, Options, Cancel; nothing played; the file kept mp3dir="
