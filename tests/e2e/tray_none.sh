#!/usr/bin/env bash
# No tray host at all: the music plays, and after the wait for one (15 s) the main window is
# shown; its close button then leaves it on screen (minimized) instead of hiding it, and a
# host that comes later still gets the icon.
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
echo "PASS: main window after $waited s with no tray host; close keeps it reachable; a later host gets the icon"
