#!/usr/bin/env bash
# The main window on the rig's desktop, used as a person would: opened from the tray menu,
# looked at (a screenshot: centred, cut to its rounded shape with its outline, the skin behind
# the controls, the texts in their boxes), dragged by its title, the position thumb dragged
# (the recording must jump to the later part of the song), and closed with the cross (hidden,
# while the music goes on).
#
# The song: 60 s of 440 Hz, then 60 s of 880 Hz, so the recording tells where in it we are.
set -euo pipefail
: "${KESTRUNE_BIN:?}" "${TONE_PROBE:?}" "${KESTRUNE_SOURCE:?}"
source "$(dirname "$0")/program_lib.sh"

keep_screenshot() {
    if [[ -n ${shot:-} && -f $shot ]]; then
        mkdir -p "${KESTRUNE_E2E_KEEP:-/tmp}" && cp "$shot" "${KESTRUNE_E2E_KEEP:-/tmp}/window_e2e_failed.png" &&
            echo "screenshot kept as ${KESTRUNE_E2E_KEEP:-/tmp}/window_e2e_failed.png"
    fi
}
FAIL_HOOKS+=(keep_screenshot)

# ---- the program folder, the music folder, the options
prog_setup
sox -q -n -r 44100 -c 2 -b 16 "$RIG_DIR/low.wav" synth 60 sine 440 vol 0.5
sox -q -n -r 44100 -c 2 -b 16 "$RIG_DIR/high.wav" synth 60 sine 880 vol 0.5
sox -q "$RIG_DIR/low.wav" "$RIG_DIR/high.wav" "$RIG_DIR/song.wav"
lame --quiet -b 128 "$RIG_DIR/song.wav" "$MUSIC/two tones.mp3"
prog_options No No
prog_start

icon=$(rig_tray_icon_window kestrune) || fail "no tray icon"

# ---- helpers
shot=$RIG_DIR/shot.png
screenshot() {
    import -window root "$shot"
    convert "$shot" -depth 8 "rgb:$RIG_DIR/shot.rgb"
}
screen_w=$(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1] }')
screen_h=$(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[2] }')
# pixel X Y: "R G B" of the last screenshot
pixel() { od -An -tu1 -j $((($2 * screen_w + $1) * 3)) -N3 "$RIG_DIR/shot.rgb" | xargs; }
# count_near COLOUR W H X Y: pixels of the last screenshot in the rectangle within 25% of COLOUR
count_near() {
    convert "$shot" -crop "$2x$3+$4+$5" +repage -fuzz 25% -fill black +opaque "$1" \
        -fill white -opaque "$1" -format '%[fx:round(mean*w*h)]' info:
}
window_place() { # prints "X Y" of the main window
    xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 } END { print x, y }'
}
same_colour() { # "R G B" "R G B" TOLERANCE
    local a=($1) b=($2)
    near "${a[0]}" "${b[0]}" "$3" && near "${a[1]}" "${b[1]}" "$3" && near "${a[2]}" "${b[2]}" "$3"
}

# ---- open the window from the tray menu: right click, then "     Open     " (the item above
# the last one)
sleep 2 # let the song start
open_from_tray "$icon"
win=$(main_window)
sleep 0.5
read -r wx wy < <(window_place "$win")
echo "window at $wx,$wy on a ${screen_w}x$screen_h screen"
((wx == (screen_w - 552) / 2 && wy == (screen_h - 123) / 2)) || fail "the window is not centred"

# ---- the look
screenshot
cp "$shot" "$RIG_DIR/opened.png"
root=$(pixel 5 $((screen_h - 5)))
black="0 0 0"
# The outline: the straight edges on columns 0 and 551 and rows 0 and 122 of the window.
for p in "276 0" "276 122" "0 61" "551 61" "100 122" "451 0"; do
    set -- $p
    [[ $(pixel $((wx + $1)) $((wy + $2))) == "$black" ]] || fail "no outline at $p"
done
# The cut corners show what lies behind the window.
for p in "0 0" "551 0" "0 122" "551 122" "2 2" "549 120"; do
    set -- $p
    [[ $(pixel $((wx + $1)) $((wy + $2))) == "$root" ]] || fail "corner $p is not cut"
done
# The skin behind the controls: background places show the skin's pixels (the skin has the
# window's size, so it covers it once).
convert "$PROG/skin_default.jpg" -depth 8 "rgb:$RIG_DIR/skin.rgb"
skin_pixel() { od -An -tu1 -j $((($2 * 552 + $1) * 3)) -N3 "$RIG_DIR/skin.rgb" | xargs; }
for p in "5 60" "300 15" "300 115" "410 85" "545 60" "120 115" "380 20" "270 80"; do
    set -- $p
    same_colour "$(pixel $((wx + $1)) $((wy + $2)))" "$(skin_pixel "$1" "$2")" 6 ||
        fail "background at $p is $(pixel $((wx + $1)) $((wy + $2))), the skin there $(skin_pixel "$1" "$2")"
done
[[ $(pixel $((wx + 200)) $((wy + 67))) == "57 109 166" ]] || fail "the position track is not RGB(57,109,166)"
[[ $(pixel $((wx + 531)) $((wy + 100))) == "57 109 166" ]] || fail "the volume track is not RGB(57,109,166)"
# The texts: each inside its box (a box 4 pixels wider all round holds no more of its colour).
check_text() { # NAME COLOUR X Y W H MIN
    local inside around
    inside=$(count_near "$2" "$5" "$6" "$3" "$4")
    around=$(count_near "$2" $(($5 + 8)) $(($6 + 8)) $(($3 - 4)) $(($4 - 4)))
    echo "$1: $inside pixels of its colour in its box, $around with 4 pixels around"
    ((inside >= $7)) || fail "$1 shows no text"
    ((around == inside)) || fail "$1's text reaches out of its box"
}
check_text "song name" "#00ff00" $((wx + 16)) $((wy + 34)) 497 22 40
check_text "elapsed time" "#00ff00" $((wx + 414)) $((wy + 58)) 48 22 20
check_text "song length" "#00ff00" $((wx + 465)) $((wy + 58)) 48 22 20
check_text "bit rate" "#ff0000" $((wx + 459)) $((wy + 94)) 54 16 10
check_text "sample rate" "#ff0000" $((wx + 414)) $((wy + 94)) 42 16 10
check_text "channels" "#ff0000" $((wx + 391)) $((wy + 94)) 20 16 5
check_text "title" "#008080" $((wx + 192)) $((wy + 7)) 80 20 20

# ---- drag the window by its title
xdotool mousemove $((wx + 230)) $((wy + 17)) mousedown 1
for step in 1 2 3 4 5; do
    xdotool mousemove $((wx + 230 + step * 10)) $((wy + 17 - step * 8))
    sleep 0.05
done
xdotool mouseup 1
sleep 0.3
read -r nx ny < <(window_place "$win")
echo "dragged by the title to $nx,$ny"
((nx == wx + 50 && ny == wy - 40)) || fail "dragging the title moved the window to $nx,$ny, not $((wx + 50)),$((wy - 40))"
wx=$nx wy=$ny

# ---- drag the position thumb to three quarters of the track: the song jumps into its 880 Hz
# half. Where the thumb stands now: the red pixels on the thumb's middle row. It is taken near
# its right edge, since it moves right as the song plays (on a busy machine a second or two
# may pass between the picture and the press).
screenshot
thumb_end=$(convert "$shot" -crop 400x1+$((wx + 10))+$((wy + 68)) +repage -depth 8 txt:- |
    awk -F'[,: ]+' '/#FF0000/ { last = $1 } END { if (last != "") print last }')
[[ -n $thumb_end ]] || fail "no position thumb on the track"
grab_x=$((wx + 10 + thumb_end - 1))
target=$((wx + 16 + 386 * 3 / 4 + 2)) # the cursor x that puts the thumb's middle there
xdotool mousemove $grab_x $((wy + 68)) mousedown 1
for x in $(seq $((grab_x + 20)) 20 $target) $target; do
    xdotool mousemove "$x" $((wy + 68))
    sleep 0.02
done
released=$(rig_now)
xdotool mouseup 1
sleep 3
"$TONE_PROBE" "$RIG_REC" --from "$(awk -v t="$released" 'BEGIN { print t - 3 }')" \
    --to "$(awk -v t="$released" 'BEGIN { print t + 2.5 }')" >"$RIG_DIR/jump.txt"
echo "released at $released s; the recording around it:"
cat "$RIG_DIR/jump.txt"
awk -v t="$released" '
    $3 == 440 && $2 > t - 0.5 && $2 < t + 0.6 { low_ends = 1 }
    $3 == 880 && $1 > t - 0.5 && $1 < t + 0.6 && $2 > t + 1.5 { high_follows = 1 }
    END { exit !(low_ends && high_follows) }' "$RIG_DIR/jump.txt" ||
    fail "the song did not jump from 440 Hz to 880 Hz at the release"

# ---- close with the cross: the window hides, the music goes on
xdotool mousemove $((wx + 488 + 9)) $((wy + 8 + 9)) click 1
sleep 0.5
closed=$(rig_now)
main_window >/dev/null && fail "the window is still shown after the cross"
prog_alive || fail "the program ended"
sleep 3
"$TONE_PROBE" "$RIG_REC" --from "$closed" --to "$(awk -v t="$closed" 'BEGIN { print t + 2.5 }')" \
    >"$RIG_DIR/after_close.txt"
cat "$RIG_DIR/after_close.txt"
awk '$3 == 880 && $2 - $1 > 2 { ok = 1 } END { exit !ok }' "$RIG_DIR/after_close.txt" ||
    fail "the music did not go on after the window was closed"
echo "PASS"
