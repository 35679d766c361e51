#!/usr/bin/env bash
# A program started before any tray host plays at once, and gets its icon when a host starts:
# a StatusNotifierItem host (xfce4-panel), then, in a second run, an XEmbed tray (trayer).
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup --no-tray
rig_make_tone "$MUSIC/a.mp3" 440 30
prog_options
prog_start
read -r start freq < <(wait_sound "$PROG_T0" 10) || fail "no sound without a tray host"
sleep 3
rig_sni_start || fail "the StatusNotifierItem host did not start"
wait_for 5 bash -c 'source "$KESTRUNE_SOURCE/scripts/rig.sh"; [[ -n $(rig_sni_items) ]]' ||
    fail "no icon on the StatusNotifierItem host that started late"
# It is a working icon: a left click pauses.
t=$(rig_now)
xdotool mousemove 12 16 click 1
sleep 1.3
quiet=$(runs "$(add "$t" 0.4)" "$(add "$t" 1.2)")
[[ $(wc -l <<<"$quiet") -eq 1 && ${quiet##* } == 0 ]] || fail "a click on the late icon did not pause: $quiet"
stop_program
rig_sni_stop

# The same with an XEmbed tray.
prog_start
read -r start freq < <(wait_sound "$(rig_now)" 10) || fail "no sound without a tray host (2)"
sleep 3
rig_xembed_start || fail "trayer did not start"
icon=$(rig_tray_icon_window kestrune) || fail "no icon in the XEmbed tray that started late"
echo "PASS: late StatusNotifierItem host and late XEmbed tray both got the icon"
