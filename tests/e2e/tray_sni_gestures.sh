#!/usr/bin/env bash
# The item as a StatusNotifierItem host reads it (its tooltip names the song by its tags) and
# the gestures a host passes on (xfce4-panel holds the item): the real wheel over the icon
# steps the volume down and up (heard on the recording), and so does Scroll as KDE Plasma and
# LXQt call it; the middle click (SecondaryActivate) plays a new song, Activate pauses and
# resumes. Then what a broken or hostile host may send: huge and horizontal deltas, absurd
# points, floods of calls; the volume stays within 0..100 and the program answers all along.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
source "$(dirname "$0")/sni_lib.sh"
prog_setup --sni
# Tagged songs: the item's tooltip names the one playing by its title and artist.
for tone in "a 440 Low" "b 660 High"; do
    read -r file hz title <<<"$tone"
    sox -q -n -r 44100 -c 2 -b 16 "$RIG_DIR/$file.wav" synth 120 sine "$hz" vol 0.5
    lame --quiet -b 128 --tt "$title tone" --ta "The Rig" "$RIG_DIR/$file.wav" "$MUSIC/$file.mp3"
done
prog_options Yes
prog_start
read -r start freq < <(wait_sound "$PROG_T0" 10) || fail "no sound"
sni_find_item 10 || fail "no item registered with the StatusNotifierItem host"
sni_check_item
title=$([[ $freq == 440 ]] && echo Low || echo High)
wait_for 10 sni_tooltip_has "$title tone - The Rig" ||
    fail "the tooltip does not name the song by its tags: $(sni_property ToolTip | grep string)"

wait_for 10 sni_recorded_past "$(add "$start" 1.2)"
full=$(sni_level "$(add "$start" 0.3)" "$(add "$start" 1.0)")
((full > 10000)) || fail "the song starts at $full, not at the full level"
# A real wheel over the icon (it sits at the left end of the panel, the only plug-in there).
wheel() {
    local button=5 i
    [[ $1 == up ]] && button=4
    xdotool mousemove 12 16 || return 1
    for ((i = 0; i < $2; i++)); do
        xdotool click "$button" || return 1
        sleep 0.15
    done
}
sni_check_scroll "$full" wheel
sni_check_secondary_activate
sni_check_activate
sni_check_bad_input
echo "PASS: Scroll down and up, middle click, Activate; bad input held (volume $(sni_volume))"
