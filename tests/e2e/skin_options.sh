#!/usr/bin/env bash
# A skin that cannot be used, typed into the Options dialog's Skin field (a PNG picture, then
# a JPEG cut in half): Ok says why in the error report (read as a screen reader reads it),
# the dialog stays open, options.ini is left as it was, and the window keeps its skin, also
# after a restart.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_rig
prog_folder "$RIG_DIR/prog"
MUSIC=$RIG_DIR/music
mkdir -p "$MUSIC"
rig_make_tone "$MUSIC/a.mp3" 440 60
# The accessibility bus, switched on before the program starts.
prog_a11y
# The error report's caption is the application title, the song's file name by now.
box_text() { /usr/bin/python3 "$(dirname "$0")/box_text.py" a.mp3 2>/dev/null | tr '\n' ' '; }
report_window() {
    local id main
    main=$(main_window) || true
    for id in $(xdotool search --onlyvisible --classname '^kestrune$' 2>/dev/null); do
        [[ $id != "$main" && $(xdotool getwindowname "$id") == a.mp3 ]] && { echo "$id"; return 0; }
    done
    return 1
}
no_report() { ! report_window; }

convert -size 552x123 xc:'rgb(200,30,40)' -quality 95 "$RIG_DIR/red.jpg"
convert -size 552x123 xc:'rgb(30,40,200)' "$RIG_DIR/blue.png"
convert -size 552x123 xc:'rgb(30,200,40)' -quality 95 "$RIG_DIR/green.jpg"
head -c "$(($(stat -c %s "$RIG_DIR/green.jpg") / 2))" "$RIG_DIR/green.jpg" >"$RIG_DIR/cut.jpg"
prog_options
sed -i "s|^skin=.*\r\$|skin=$RIG_DIR/red.jpg\r|" "$PROG/options.ini"

shot=$RIG_DIR/shot.png
skin_colour() { # the colour of a background spot of the main window
    local main X Y WIDTH HEIGHT SCREEN WINDOW
    main=$(main_window) || fail "the main window is not shown"
    eval "$(xdotool getwindowgeometry --shell "$main")"
    import -window root "$shot"
    convert "$shot" -crop "1x1+$((X + 300))+$((Y + 15))" -depth 8 txt:- |
        sed -n 's/.*srgb(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1 \2 \3/p'
}
red_skin() {
    local c
    c=($(skin_colour))
    ((c[0] > 160 && c[1] < 80 && c[2] < 80))
}
open_options() {
    local main
    main=$(main_window) || fail "the main window is not shown"
    click_in "$main" 48 16 # MENU
    sleep 0.5
    xdotool key Down Return # "Options"
    wait_for 10 window_named Options || fail "the Options dialog did not open"
    window_named Options
}

QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 prog_start
icon=$(rig_tray_icon_window kestrune) || fail "no tray icon"
open_from_tray "$icon"
sleep 0.5
red_skin || fail "the window does not show the red skin: $(skin_colour)"
before=$(md5sum <"$PROG/options.ini")

for case in "$RIG_DIR/blue.png:Cannot use the picture $RIG_DIR/blue.png as the skin: only .jpg and .bmp pictures can be skins." \
    "$RIG_DIR/cut.jpg:Cannot load the picture $RIG_DIR/cut.jpg: "; do
    skin=${case%%:*}
    said=${case#*:}
    dialog=$(open_options)
    click_in "$dialog" 200 146 # Skin (Edit3) at 16,136
    xdotool key ctrl+a
    xdotool type --delay 5 "$skin"
    click_in "$dialog" 325 244 # Ok
    wait_for 10 report_window || fail "$skin: Ok said nothing"
    wait_for 10 bash -c "/usr/bin/python3 '$(dirname "$0")/box_text.py' a.mp3 | grep -q ." ||
        fail "$skin: the report's text cannot be read"
    text=$(box_text)
    echo "$skin: the report says: $text"
    [[ $text == *"$said"* ]] || fail "$skin: the report says: $text"
    xdotool windowfocus --sync "$(report_window)" key Return
    wait_for 10 no_report ||
        fail "$skin: the report did not close"
    [[ -n $(window_named Options) ]] || fail "$skin: the dialog closed"
    click_in "$(window_named Options)" 420 244 # Cancel
    wait_for 10 sh -c "! xdotool search --onlyvisible --name '^Options\$' | grep -q ." ||
        fail "Cancel did not close the dialog"
    [[ $(md5sum <"$PROG/options.ini") == "$before" ]] ||
        fail "$skin: options.ini changed: $(grep '^skin=' "$PROG/options.ini")"
    red_skin || fail "$skin: the window lost its skin: $(skin_colour)"
done

# After a restart the window still has its skin.
stop_program
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 prog_start
icon=$(rig_tray_icon_window kestrune) || fail "no tray icon after the restart"
open_from_tray "$icon"
sleep 0.5
red_skin || fail "after a restart the window has no skin: $(skin_colour)"
echo PASS
