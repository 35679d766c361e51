#!/usr/bin/env bash
# No tray host at all: the music plays, and after the wait for one (15 s) the main window is
# shown; its close button then leaves it on screen (minimized) instead of hiding it, and a
# host that comes later still gets the icon. Once there is a host, the close button hides the
# window and a second start without a file (a desktop launcher) shows it again; once the host
# has gone, the window's MENU holds "Exit", which ends the program.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup --no-tray
rig_make_tone "$MUSIC/a.mp3" 440 90
prog_options
prog_start
read -r start freq < <(wait_sound "$PROG_T0" 10) || fail "no sound without a tray host"
sleep 5
main_window >/dev/null && fail "the main window showed before the wait for a tray host ended"
wait_for 30 main_window || fail "no main window after the wait for a tray host"
waited=$(awk -v a="$(rig_now)" -v b="$PROG_T0" 'BEGIN { printf "%.0f", a - b }')
((waited >= 13)) || fail "the main window showed after only $waited s"
win=$(main_window)
# The close button, at the top right.
click_in "$win" 496 16
sleep 1
main_window >/dev/null || fail "the close button hid the window of a program with no tray"
prog_alive || fail "the program ended"
# A host that starts after the window was shown still gets the icon.
rig_sni_start || fail "the StatusNotifierItem host did not start"
wait_for 10 bash -c 'source "$KESTRUNE_SOURCE/scripts/rig.sh"; [[ -n $(rig_sni_items) ]]' ||
    fail "no icon on a host that started after the window was shown"

# With a host, the close button hides the window; a second start without a file shows it.
sleep 1
click_in "$win" 496 16
no_main_window() { ! main_window >/dev/null; }
wait_for 5 no_main_window || fail "with a tray host, the close button did not hide the window"
timeout 5 "$PROG/kestrune" >>"$PROGRAM_LOG" 2>&1 || fail "the second start without a file failed"
wait_for 5 main_window || fail "a second start without a file did not show the window"
win=$(main_window)

# The host goes: the window's MENU ends the program with its last item, "Exit".
rig_sni_stop
# The program gives a host up 8 s after it went (a panel restarting comes back sooner).
sleep 12
click_in "$win" 48 16
sleep 0.7
xdotool key Up Return
prog_wait_exit 10 || fail "the window's MENU offered no Exit with the tray host gone"
((PROG_RC == 0)) || fail "the program ended with status $PROG_RC"
echo "PASS: main window after $waited s with no tray host; close keeps it reachable; a later host gets the icon; a second start shows the window; MENU's Exit without a host"
