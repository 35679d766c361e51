#!/usr/bin/env bash
# Started through a link of another name, the program's windows keep the class its desktop
# entry names (WM_CLASS "kestrune", "kestrune"): its tray icon and its main window.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup
rig_make_tone "$MUSIC/a.mp3" 440 20
prog_options Yes
mkdir -p "$RIG_DIR/bin"
ln -s "$PROG/kestrune" "$RIG_DIR/bin/my-player"
rig_check || fail "the rig's services could not be started again"
PROG_T0=$(rig_now)
"$RIG_DIR/bin/my-player" >>"$PROGRAM_LOG" 2>&1 &
PROG_PID=$!
wait_sound "$PROG_T0" 10 >/dev/null || fail "no sound"

wm_class() { xprop -id "$1" WM_CLASS 2>/dev/null | sed -n 's/^WM_CLASS(STRING) = //p'; }
expected='"kestrune", "kestrune"'
icon=$(rig_tray_icon_window kestrune) || {
    xwininfo -root -tree | grep -i 'my-player' >&2 || true
    fail "no tray icon of class kestrune"
}
[[ $(wm_class "$icon") == "$expected" ]] || fail "the tray icon's WM_CLASS is $(wm_class "$icon")"
open_from_tray "$icon"
window=$(main_window)
[[ $(wm_class "$window") == "$expected" ]] || fail "the main window's WM_CLASS is $(wm_class "$window")"
kill -TERM "$PROG_PID"
prog_wait_exit 5 || fail "no end on SIGTERM"
echo "PASS: started as my-player, the icon and the window are of class $expected"
