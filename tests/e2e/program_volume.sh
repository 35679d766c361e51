#!/usr/bin/env bash
# The volume from the first song on, as heard on the recording: the engine starts at level 100
# and every view knows it. In the main window the volume thumb sits where the level is (a
# click on the place of level 100 without moving sets 96), dragging it down lowers and
# dragging it up raises; Shift+right click on the tray icon lowers by 10, Shift+left click
# raises by 10, "Volume Down" held in the tray menu lowers and "Volume Up" held raises.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup
rig_make_tone "$MUSIC/a.mp3" 440 120
prog_options Yes
prog_start
read -r start _ < <(wait_sound "$PROG_T0" 10) || fail "no sound"
icon=$(rig_tray_icon_window kestrune) || fail "no tray icon"
sleep 0.8

# level FROM TO: the median peak of the 10 ms blocks heard between two moments.
level() {
    "$LEVEL_PROBE" "$RIG_REC" 10 | awk -v a="$1" -v b="$2" '$1 >= a && $1 < b { print $2 }' |
        sort -n | awk '{ v[NR] = $1 } END { print (NR ? v[int((NR + 1) / 2)] : 0) }'
}
# heard_after SECONDS: the level over 0.4 s, SECONDS after now (waits for it).
heard_after() {
    local t
    t=$(rig_now)
    sleep "$(add "$1" 0.5)"
    level "$(add "$t" "$1")" "$(add "$t" "$(add "$1" 0.4)")"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
# expect_ratio WHAT LEVEL EXPECTED_PCM: LEVEL against the full level is (PCM/100)^3, within 4%.
expect_ratio() {
    awk -v a="$2" -v b="$full" -v p="$3" 'BEGIN { e = (p / 100) ^ 3; r = a / b; exit !(r > e * 0.96 - 0.005 && r < e * 1.04 + 0.005) }' ||
        fail "$1: heard $(ratio "$2" "$full") of the full level, expected level $3 ($(awk -v p="$3" 'BEGIN { printf "%.3f", (p / 100) ^ 3 }'))"
}

full=$(level "$(add "$start" 0.3)" "$(add "$start" 1.0)")
((full > 10000)) || fail "the song starts at $full, not at the full level"

tray() { xdotool mousemove --window "$icon" 11 15 "$@"; }

# The main window, right after start: at level 100 the thumb (16 x 8 at left 524) has its
# top at 6 (the layout puts it at 18), so a click on its middle there without moving sets 96.
open_from_tray "$icon"
win=$(main_window)
eval "$(xdotool getwindowgeometry --shell "$win")"
wx=$X wy=$Y
xdotool mousemove $((wx + 532)) $((wy + 10)) click 1
now=$(heard_after 0.3)
expect_ratio "a click on the thumb where level 100 puts it" "$now" 96
# Dragged down to 60: its top at 54 and level (109 - 54) * 100 / 107 = 51.
thumb_top=$((107 - 101 * 96 / 100))
xdotool mousemove $((wx + 532)) $((wy + thumb_top + 4)) mousedown 1
for y in 20 40 60; do xdotool mousemove $((wx + 532)) $((wy + y)); sleep 0.05; done
xdotool mouseup 1
now=$(heard_after 0.3)
expect_ratio "the thumb dragged down" "$now" 51
# And up to 20 again: top 14, level 88.
thumb_top=$((107 - 101 * 51 / 100))
xdotool mousemove $((wx + 532)) $((wy + thumb_top + 4)) mousedown 1
for y in 40 20; do xdotool mousemove $((wx + 532)) $((wy + y)); sleep 0.05; done
xdotool mouseup 1
now=$(heard_after 0.3)
expect_ratio "the thumb dragged up" "$now" 88

# Shift+right click on the tray icon: down by 10; Shift+left click: up by 10.
tray keydown shift click 3 keyup shift
now=$(heard_after 0.3)
expect_ratio "Shift+right click" "$now" 78
[[ $(visible_windows "$icon" | wc -l) -eq 1 ]] || fail "Shift+right click opened a window"
tray keydown shift click 1 keyup shift
now=$(heard_after 0.3)
expect_ratio "Shift+left click" "$now" 88

# The tray menu: "     Volume     " is the first item; its submenu's items are highlighted
# from the keyboard, and each 100 ms of highlight is a step of 3.
hold_volume_item() { # 0 for "Volume Up", 1 for "Volume Down"
    tray click 3
    sleep 0.7
    xdotool mousemove 5 5
    xdotool key Down
    if (($1)); then xdotool key Right Down; else xdotool key Right; fi
    sleep 0.6
    xdotool key Escape Escape
    sleep 0.3
}
before=$(heard_after 0)
hold_volume_item 1
after=$(heard_after 0.2)
awk -v a="$after" -v b="$before" 'BEGIN { exit !(a < b * 0.9) }' ||
    fail "holding Volume Down: heard $(ratio "$after" "$full") after $(ratio "$before" "$full")"
before=$after
hold_volume_item 0
after=$(heard_after 0.2)
awk -v a="$after" -v b="$before" 'BEGIN { exit !(a > b * 1.1) }' ||
    fail "holding Volume Up: heard $(ratio "$after" "$full") after $(ratio "$before" "$full")"
[[ $(visible_windows "$icon" | wc -l) -eq 1 ]] || fail "a menu stayed open"

prog_alive || fail "the program ended"
kill -TERM "$PROG_PID"
prog_wait_exit 5 || fail "no end on SIGTERM"
echo "PASS: full level $full; thumb click and drags, tray steps and held items heard as expected (last $(ratio "$after" "$full"))"
