#!/usr/bin/env bash
# The program at a scale factor of 2 (QT_SCALE_FACTOR=2) on a 2560 x 1600 screen: the main
# window, opened from the tray menu, is twice its size in device pixels and lies on the
# screen; it is drawn at full resolution (the title's letters have detail finer than two
# device pixels, which a window drawn at 1 and blown up would not), and its skin is the
# picture's own pixels each doubled, not blurred by smoothing.
set -euo pipefail
: "${KESTRUNE_BIN:?}" "${TONE_PROBE:?}" "${KESTRUNE_SOURCE:?}"
source "$(dirname "$0")/program_lib.sh"

export RIG_SCREEN=2560x1600x24
prog_setup
rig_make_tone "$MUSIC/a.mp3" 440 60
prog_options
export QT_SCALE_FACTOR=2
prog_start
icon=$(rig_tray_icon_window kestrune) || fail "no tray icon"
wait_sound "$PROG_T0" 15 >/dev/null || fail "no sound"

# The window of 1104 x 246 device pixels (552 x 123 at a scale factor of 2). xwininfo's
# -geometry line counts in the window's size increments, so its Width and Height are read.
big_window() {
    local id
    for id in $(xdotool search --onlyvisible --classname '^kestrune$' 2>/dev/null); do
        xwininfo -id "$id" | awk '/  Width:/ { w = $2 } /  Height:/ { h = $2 } END { exit !(w == 1104 && h == 246) }' &&
            { echo "$id"; return 0; }
    done
    return 1
}
xdotool mousemove --window "$icon" 11 15 click 3
sleep 0.7
xdotool key Up Up Return
wait_for 10 big_window || fail "no window of 1104 x 246 pixels: $(for id in $(xdotool search --onlyvisible --classname '^kestrune$'); do xwininfo -id "$id" | grep -E 'Width|Height' | tr '\n' ' '; done)"
win=$(big_window)
read -r X Y W H < <(xwininfo -id "$win" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 } /  Width:/ { w = $2 } /  Height:/ { h = $2 } END { print x, y, w, h }')
echo "window: ${W}x$H at $X,$Y on a 2560x1600 screen"
((X >= 0 && Y >= 0 && X + W <= 2560 && Y + H <= 1600)) || fail "the window does not fit the screen"
sleep 1
shot=$RIG_DIR/shot.png
import -window root "$shot"
keep_shot() { cp "$shot" /tmp/scale2_e2e_failed.png && echo "screenshot kept as /tmp/scale2_e2e_failed.png"; }
FAIL_HOOKS+=(keep_shot)

# blocks X Y W H: of the aligned 2 x 2 blocks of device pixels in the window's area (device
# coordinates within the window), "UNIFORM ALL".
blocks() {
    convert "$shot" -crop "$3x$4+$((X + $1))+$((Y + $2))" +repage -depth 8 "rgb:$RIG_DIR/area.rgb"
    python3 - "$RIG_DIR/area.rgb" "$3" "$4" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
w, h = int(sys.argv[2]), int(sys.argv[3])
px = lambda x, y: data[(y * w + x) * 3:(y * w + x) * 3 + 3]
uniform = total = 0
for y in range(0, h - 1, 2):
    for x in range(0, w - 1, 2):
        total += 1
        uniform += px(x, y) == px(x + 1, y) == px(x, y + 1) == px(x + 1, y + 1)
print(uniform, total)
PY
}
# The title " KESTRUNE " (at 192,7, 20 high): its letters' edges fall inside 2 x 2 blocks.
read -r uniform total < <(blocks 386 16 150 36)
echo "title: $((total - uniform)) of $total blocks with detail finer than 2 pixels"
((total - uniform >= total / 20)) || fail "the title is drawn at half resolution ($uniform of $total blocks uniform)"

# The skin between NEW SONG and the channel box (265..385, 87..107): the skin's own pixels,
# each doubled.
skin=$KESTRUNE_SOURCE/resources/skin_default.jpg
convert "$skin" -write mpr:tile +delete -size 552x123 tile:mpr:tile -crop 120x20+265+87 +repage \
    -sample 200% "$RIG_DIR/expected.png"
convert "$shot" -crop "240x40+$((X + 530))+$((Y + 174))" +repage "$RIG_DIR/skin_area.png"
difference=$(compare -metric AE -fuzz 3% "$RIG_DIR/expected.png" "$RIG_DIR/skin_area.png" null: 2>&1 || true)
read -r uniform total < <(blocks 530 174 240 40)
echo "skin: $difference of 9600 pixels differ from the picture doubled; $uniform of $total blocks uniform"
((difference <= 96)) || fail "the skin is not the picture's pixels doubled ($difference pixels differ)"
((uniform * 100 >= total * 99)) || fail "the skin is smoothed ($uniform of $total blocks uniform)"
prog_alive || fail "the program ended"
echo "PASS"
