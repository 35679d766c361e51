#!/usr/bin/env bash
# A tray host of the other kind: the icon goes to a StatusNotifierItem host (xfce4-panel) that
# starts beside the XEmbed tray (trayer) and leaves trayer, with no main window shown; when
# that host ends, an XEmbed tray gets the icon again (the panel's own status tray took the
# XEmbed selection from trayer, so trayer is started anew). Twice, so that hosts that come a
# second time are seen too.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup
rig_make_tone "$MUSIC/a.mp3" 440 120
prog_options
prog_start
read -r start freq < <(wait_sound "$PROG_T0" 10) || fail "no sound"
rig_tray_icon_window kestrune >/dev/null || fail "no icon in the XEmbed tray"
sni_item() { bash -c 'source "$KESTRUNE_SOURCE/scripts/rig.sh"; [[ -n $(rig_sni_items) ]]'; }
icon_gone() { ! icon_present; }
for round in 1 2; do
    rig_sni_start || fail "the StatusNotifierItem host did not start ($round)"
    wait_for 10 sni_item || fail "no item on the StatusNotifierItem host ($round)"
    wait_for 5 icon_gone || fail "the icon stayed in the XEmbed tray ($round)"
    sleep 1
    main_window >/dev/null && fail "the main window showed while a host was there ($round)"
    rig_sni_stop
    rig_xembed_stop
    rig_xembed_start || fail "trayer did not start again ($round)"
    rig_tray_icon_window kestrune >/dev/null || fail "no icon in the XEmbed tray that came back ($round)"
    prog_alive || fail "the program ended ($round)"
done
echo "PASS: the icon went to the StatusNotifierItem host and back to the XEmbed tray, twice"
