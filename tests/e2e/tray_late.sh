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
# The host draws the icon a while after it is registered (longer on a busy machine): the
# panel's corner, a flat colour while empty, then shows it.
icon_drawn() { (($(import -window root -crop 24x24+0+4 +repage -format '%k' info:) > 1)); }
wait_for 10 icon_drawn || fail "the StatusNotifierItem host drew no icon"
# It is a working icon: a left click pauses (within a bound: the click goes through the host
# and the bus), and the silence lasts.
t=$(rig_now)
xdotool mousemove 12 16 click 1
sleep 2.5
after=$(runs "$t" "$(add "$t" 2.3)")
awk -v t="$t" 'END { exit !($3 == 0 && $1 < t + 1.2 && $2 - $1 > 0.8) }' <<<"$after" ||
    fail "a click on the late icon did not pause: $(tr '\n' ';' <<<"$after")"
stop_program
rig_sni_stop

# The same with an XEmbed tray.
prog_start
read -r start freq < <(wait_sound "$(rig_now)" 10) || fail "no sound without a tray host (2)"
sleep 3
rig_xembed_start || fail "trayer did not start"
icon=$(rig_tray_icon_window kestrune) || fail "no icon in the XEmbed tray that started late"
echo "PASS: late StatusNotifierItem host and late XEmbed tray both got the icon"
