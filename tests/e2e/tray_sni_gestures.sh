#!/usr/bin/env bash
# The gestures a StatusNotifierItem host passes on, called as the host calls them (xfce4-panel
# holds the item): Scroll steps the volume down and up (heard on the recording), the middle
# click (SecondaryActivate) plays a new song, Activate pauses and resumes. Then what a broken
# or hostile host may send: huge and horizontal deltas, absurd points, a flood of calls; the
# volume stays within 0..100 and the program answers all along.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
source "$(dirname "$0")/sni_lib.sh"
prog_setup --sni
rig_make_tone "$MUSIC/a.mp3" 440 120
rig_make_tone "$MUSIC/b.mp3" 660 120
prog_options Yes
prog_start
read -r start freq < <(wait_sound "$PROG_T0" 10) || fail "no sound"
sni_find_item 10 || fail "no item registered with the StatusNotifierItem host"
sni_check_item

wait_for 10 sni_recorded_past "$(add "$start" 1.2)"
full=$(sni_level "$(add "$start" 0.3)" "$(add "$start" 1.0)")
((full > 10000)) || fail "the song starts at $full, not at the full level"
sni_check_scroll "$full"
sni_check_secondary_activate
sni_check_activate
sni_check_bad_input
echo "PASS: Scroll down and up, middle click, Activate; bad input held (volume $(sni_volume))"
