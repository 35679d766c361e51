#!/usr/bin/env bash
# The program for a screen reader, on the rig's desktop with the AT-SPI bus running: the main
# window's controls, and the Options, About and Readme dialogs' controls, have names and roles
# (pyatspi, tests/e2e/accessible.py); the two sliders give their values and a screen reader
# sets them (the volume as the media controls report it, the position as the recording
# hears it); Tab reaches every control of the window, Space and Enter press the focused
# button, the arrow keys move the focused slider.
#
# The song: 20 s of 440 Hz, then 20 s of 880 Hz, so the recording tells where in it we are.
set -euo pipefail
: "${KESTRUNE_BIN:?}" "${TONE_PROBE:?}" "${KESTRUNE_SOURCE:?}"
source "$(dirname "$0")/program_lib.sh"
A11Y_PY=$(dirname "$0")/accessible.py
a11y() { timeout 30 /usr/bin/python3 "$A11Y_PY" "$@"; }

prog_setup
prog_a11y

sox -q -n -r 44100 -c 2 -b 16 "$RIG_DIR/low.wav" synth 20 sine 440 vol 0.5
sox -q -n -r 44100 -c 2 -b 16 "$RIG_DIR/high.wav" synth 20 sine 880 vol 0.5
sox -q "$RIG_DIR/low.wav" "$RIG_DIR/high.wav" "$RIG_DIR/song.wav"
lame --quiet -b 128 "$RIG_DIR/song.wav" "$MUSIC/two tones.mp3"
prog_options No No
prog_start
icon=$(rig_tray_icon_window kestrune) || fail "no tray icon"
wait_sound "$PROG_T0" 15 >/dev/null || fail "no sound"
open_from_tray "$icon"
win=$(main_window)
wait_for 20 a11y tree || fail "the program is not on the accessibility bus"

# ---- the main window's tree
a11y tree >"$RIG_DIR/tree" || fail "the tree could not be read"
echo "--- the main window as pyatspi reads it (role, name, value, state)"
grep -P '\tshowing$' "$RIG_DIR/tree"
for want in "push button	MENU" "push button	PAUSE" "push button	AGAIN" "push button	NEW SONG" \
    "push button	Minimize" "push button	Close" "text	Song" "text	Elapsed time" \
    "text	Length" "slider	Position" "slider	Volume"; do
    grep -qP "^\Q$want\E\t.*\tshowing$" "$RIG_DIR/tree" || fail "no \"$want\" in the tree"
done
grep -qP '^slider\tPosition\t[0-9.]+/0\.\.1000\t' "$RIG_DIR/tree" || fail "the position slider has no value 0..1000"
grep -qP '^slider\tVolume\t100/0\.\.100\t' "$RIG_DIR/tree" || fail "the volume slider does not read 100 of 0..100"
! grep -qP '^(push button|slider|text|check box)\t\t.*\tshowing$' "$RIG_DIR/tree" ||
    fail "a control of the window has no name"

volume() { playerctl -p kestrune volume 2>/dev/null; }
status() { playerctl -p kestrune status 2>/dev/null; }
slider_value() { a11y tree | awk -F'\t' -v n="$1" '$1 == "slider" && $2 == n { split($3, v, "/"); print v[1] }'; }

# ---- a screen reader sets the sliders
a11y set Volume 40 || fail "the volume slider could not be set"
wait_for 5 sh -c "[ \"\$(playerctl -p kestrune volume)\" = 0.400000 ]" ||
    fail "the volume is $(volume) after the slider was set to 40"
[[ $(slider_value Volume) == 40 ]] || fail "the volume slider reads $(slider_value Volume)"
t_seek=$(rig_now)
a11y set Position 750 || fail "the position slider could not be set"
wait_for 10 sh -c "runs() { \"$TONE_PROBE\" \"$RIG_REC\" --from $t_seek; }; runs | awk '\$3 == 880 { f = 1 } END { exit !f }'" ||
    fail "no 880 Hz (the song's second half) after the position was set to 750"
wait_for 5 sh -c "v=\$(/usr/bin/python3 '$A11Y_PY' tree | awk -F'\t' '\$2 == \"Position\" { split(\$3, v, \"/\"); print int(v[1]) }'); [ \"\$v\" -ge 700 ] && [ \"\$v\" -le 900 ]" ||
    fail "the position slider reads $(slider_value Position) after the seek to 750"

# ---- the keyboard: Tab reaches every control, Space and Enter press, arrows move
xdotool windowfocus --sync "$win"
# tab: one Tab, then the focused control once the bus tells of the move (at most 5 s).
tab() {
    local before=$1 now deadline=$((SECONDS + 5))
    xdotool key Tab
    while :; do
        now=$(a11y focused)
        [[ -n $now && $now != "$before" ]] && break
        ((SECONDS < deadline)) || break
        sleep 0.1
    done
    printf '%s\n' "$now"
}
: >"$RIG_DIR/focused"
now=""
for _ in $(seq 10); do
    now=$(tab "$now")
    printf '%s\n' "$now" >>"$RIG_DIR/focused"
done
echo "--- Tab went through: $(tr '\t\n' ' ;' <"$RIG_DIR/focused")"
for want in "push button	MENU" "push button	PAUSE" "push button	AGAIN" "push button	NEW SONG" \
    "push button	Minimize" "push button	Close" "slider	Position" "slider	Volume"; do
    grep -qxF "$want" "$RIG_DIR/focused" || fail "Tab never reached \"$want\""
done
tab_to() {
    local _ now
    now=$(a11y focused)
    for _ in $(seq 12); do
        [[ $now == "$1" ]] && return 0
        now=$(tab "$now")
    done
    return 1
}
tab_to "push button	PAUSE" || fail "Tab does not come to PAUSE"
[[ $(status) == Playing ]] || fail "not playing before Space: $(status)"
xdotool key space
wait_for 5 sh -c '[ "$(playerctl -p kestrune status)" = Paused ]' || fail "Space on PAUSE did not pause: $(status)"
xdotool key Return
wait_for 5 sh -c '[ "$(playerctl -p kestrune status)" = Playing ]' || fail "Enter on RESUME did not resume: $(status)"
tab_to "slider	Volume" || fail "Tab does not come to the volume slider"
xdotool key Down
wait_for 5 sh -c '[ "$(playerctl -p kestrune volume)" = 0.350000 ]' || fail "Down on the volume slider: $(volume)"
xdotool key Up Up
wait_for 5 sh -c '[ "$(playerctl -p kestrune volume)" = 0.450000 ]' || fail "Up Up on the volume slider: $(volume)"

# ---- the dialogs of the MENU button: Options, Help (the Readme) and About
open_dialog() { # the MENU item at position $1 (1 Options, 3 Help, 4 About)
    click_in "$win" 40 16
    sleep 0.7
    local keys=()
    for _ in $(seq "$1"); do keys+=(Down); done
    xdotool key "${keys[@]}" Return
    wait_for 10 a11y dialog || true
}
for item in 1 3 4; do
    open_dialog "$item"
    out=$(a11y dialog) || fail "a dialog's control has no name, or no dialog shows: $out"
    echo "--- $(head -1 <<<"$out")"
    tail -n +2 <<<"$out"
    case $item in
    1) grep -qxF "text	Current Folder" <<<"$out" && grep -qxF "check box	Do not repeat songs" <<<"$out" ||
        fail "the Options dialog's controls" ;;
    3) grep -qxF "text	Readme" <<<"$out" || fail "the Readme's text" ;;
    4) grep -qxF "push button	Ok" <<<"$out" || fail "About's Ok" ;;
    esac
    a11y press Cancel || a11y press Ok || fail "the dialog's button could not be pressed"
    wait_for 10 sh -c "! /usr/bin/python3 '$A11Y_PY' dialog" || fail "the dialog did not close"
done
prog_alive || fail "the program ended"
echo "PASS"
