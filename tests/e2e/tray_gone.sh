#!/usr/bin/env bash
# A tray host that goes away while the program plays (a panel that crashed or was removed):
# after a short grace the main window shows, so that the program stays in reach; a host that
# comes back gets the icon again. First a StatusNotifierItem host (xfce4-panel), then an
# XEmbed tray (trayer).
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup --sni
rig_make_tone "$MUSIC/a.mp3" 440 120
prog_options
prog_start
read -r start freq < <(wait_sound "$PROG_T0" 10) || fail "no sound"
wait_for 10 bash -c 'source "$KESTRUNE_SOURCE/scripts/rig.sh"; [[ -n $(rig_sni_items) ]]' ||
    fail "no item registered with the StatusNotifierItem host"
sleep 1
main_window >/dev/null && fail "the main window shows while the tray host is there"

t0=${EPOCHREALTIME}
rig_sni_stop
sleep 3
main_window >/dev/null && fail "the main window showed at once when the host went away"
wait_for 20 main_window || fail "no main window after the StatusNotifierItem host went away"
waited=$(awk -v a="$EPOCHREALTIME" -v b="$t0" 'BEGIN { printf "%.1f", a - b }')
prog_alive || fail "the program ended"
# The host comes back: the same program's item is on it again.
rig_sni_start || fail "the StatusNotifierItem host did not start again"
wait_for 10 bash -c 'source "$KESTRUNE_SOURCE/scripts/rig.sh"; [[ -n $(rig_sni_items) ]]' ||
    fail "no item on the host that came back"
stop_program
rig_sni_stop

# The same with an XEmbed tray.
rig_xembed_start || fail "trayer did not start"
prog_start
read -r start freq < <(wait_sound "$(rig_now)" 10) || fail "no sound (2)"
rig_tray_icon_window kestrune >/dev/null || fail "no icon in the XEmbed tray"
sleep 1
main_window >/dev/null && fail "the main window shows while trayer is there"
rig__end "$RIG_TRAYER_PID" TERM
RIG_TRAYER_PID=""
wait_for 20 main_window || fail "no main window after the XEmbed tray went away"
rig_xembed_start || fail "trayer did not start again"
rig_tray_icon_window kestrune >/dev/null || fail "no icon in the XEmbed tray that came back"
prog_alive || fail "the program ended (2)"
echo "PASS: window shown ${waited} s after the StatusNotifierItem host went away, and after trayer did; icons back with the hosts"
