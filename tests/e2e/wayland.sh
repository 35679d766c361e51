#!/usr/bin/env bash
# The program on a Wayland desktop (sway, headless, with waybar as its tray host), used as a
# person would: it plays at once, runs natively on Wayland, and its item is on waybar. "Open"
# from the item's menu shows the window; dragging its title with the rig's pointer moves it by
# the drag's distance (the compositor moves it: a Wayland client cannot place its window); a
# click on PAUSE silences. The wheel, the middle click and the left click on the item (Scroll,
# SecondaryActivate, Activate), bad calls of a host; the close button hides the window and a
# second start shows it; Exit from the menu.
set -euo pipefail
: "${KESTRUNE_BIN:?}" "${TONE_PROBE:?}" "${KESTRUNE_SOURCE:?}" "${VIRTUAL_POINTER:?}"
source "$(dirname "$0")/program_lib.sh"
source "$(dirname "$0")/sni_lib.sh"

rig_wayland_start || fail "the Wayland rig did not start"
trap 'stop_program; rig_stop' EXIT
PROGRAM_LOG=$RIG_DIR/program.log
: >"$PROGRAM_LOG"
prog_folder "$RIG_DIR/prog"
MUSIC=$RIG_DIR/music
mkdir -p "$MUSIC"
rig_make_tone "$MUSIC/a.mp3" 440 120
rig_make_tone "$MUSIC/b.mp3" 660 120
prog_options Yes
chown -R "$RIG_USER:" "$RIG_DIR"

PROG_T0=$(rig_now)
rig_as_bg "$PROG/kestrune" >>"$PROGRAM_LOG" 2>&1
PROG_PID=$RIG_BG_PID
read -r start freq < <(wait_sound "$PROG_T0" 15) || fail "no sound"
sni_find_item 15 || fail "no item registered with waybar's watcher"
grep -q 'libqwayland' "/proc/$PROG_PID/maps" || fail "the program does not run on the wayland platform"
grep -q 'libqxcb' "/proc/$PROG_PID/maps" && fail "the program loaded the xcb platform"
sni_check_item

# ---- the menu, as the bar reads it, and its "Open"
menu_id() {
    gdbus call --session --dest "$SNI_SERVICE" --object-path /MenuBar \
        --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]' |
        grep -o "([0-9]*, {'label': <'$1'>}" | grep -o '^([0-9]*' | tr -d '('
}
menu_click() {
    local id
    id=$(menu_id "$1")
    [[ -n $id ]] || fail "no \"$1\" in the exported menu"
    gdbus call --session --dest "$SNI_SERVICE" --object-path /MenuBar \
        --method com.canonical.dbusmenu.Event -- "$id" clicked '<0>' 0 >/dev/null
}
# place: "X Y" of the program's window in sway's layout, failing when it has none.
place() {
    rig_as swaymsg -t get_tree | python3 -c '
import json, sys
def walk(n):
    if n.get("app_id") == "org.kestrune.Kestrune" and n.get("visible", True):
        r = n["rect"]
        print(r["x"], r["y"], r["width"], r["height"])
        sys.exit(0)
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        walk(c)
walk(json.load(sys.stdin))
sys.exit(1)'
}
place >/dev/null && fail "the window shows before Open"
menu_click Open
wait_for 10 place || fail "\"Open\" did not show the window (sway's tree has none)"
sleep 1
read -r wx wy ww wh < <(place)
echo "window at $wx,$wy ($ww x $wh)"
((ww == 552 && wh == 123)) || fail "the window is $ww x $wh, not 552 x 123"

pointer() { rig_as "$VIRTUAL_POINTER" "${RIG_WAYLAND_SIZE[@]}" "$@"; }

# ---- MENU (16,6, 65 x 20) opens its menu with the top-left corner at the window's, where the
# button is, as on X11. The menu is found on the screen as the white that the click brings.
# white_of NAME: a picture of the screenshot NAME, white where it is white, black elsewhere.
white_of() {
    convert "$RIG_DIR/$1.png" -fill black +opaque white -fill white -opaque white "$RIG_DIR/$1-white.png"
}
# new_white: "X Y W H" of the white in the screenshot "after" that "before" did not have.
new_white() {
    rig_as grim "$RIG_DIR/after.png" && white_of after || return 1
    convert "$RIG_DIR/after-white.png" \( "$RIG_DIR/before-white.png" -negate \) \
        -compose Multiply -composite -format '%@' info: |
        awk -F'[x+]' '$1 > 50 && $2 > 50 { print $3, $4, $1, $2; ok = 1 } END { exit !ok }'
}
# check_menu_at X Y: a click on MENU of the window at X,Y opens the menu there (the menu's
# border is the pixel around its white); then a click on the desktop closes it.
check_menu_at() {
    local x=$1 y=$2 mx my mw mh
    pointer move $((x + 300)) $((y + 60)) wait 300 || fail "the rig's pointer failed"
    rig_as grim "$RIG_DIR/before.png" && white_of before || fail "no screenshot"
    pointer move $((x + 48)) $((y + 16)) wait 300 down wait 80 up wait 100 || fail "the rig's pointer failed"
    wait_for 5 new_white || fail "no menu on the screen after a click on MENU"
    read -r mx my mw mh < <(new_white)
    echo "MENU's menu at $((mx - 1)),$((my - 1)) ($((mw + 2)) x $((mh + 2))), the window at $x,$y"
    ((mx - 1 == x && my - 1 == y)) ||
        fail "MENU opened its menu at $((mx - 1)),$((my - 1)), not at the window's corner $x,$y"
    pointer move 100 700 wait 200 down wait 80 up wait 300 || fail "the rig's pointer failed"
    local i
    for ((i = 0; i < 50; i++)); do
        new_white >/dev/null || return 0
        sleep 0.1
    done
    fail "the menu stayed after a click on the desktop"
}
check_menu_at "$wx" "$wy"

# ---- drag it by its title with the rig's pointer: 120 right, 90 down
x=$((wx + 230)) y=$((wy + 17))
steps=(move "$x" "$y" wait 400 down wait 200)
for i in 1 2 3 4 5 6; do steps+=(move $((x + i * 20)) $((y + i * 15)) wait 60); done
steps+=(wait 200 up wait 200)
pointer "${steps[@]}" || fail "the rig's pointer failed"
sleep 0.5
read -r nx ny _ < <(place)
echo "dragged by the title to $nx,$ny"
((nx == wx + 120 && ny == wy + 90)) ||
    fail "dragging the title moved the window to $nx,$ny, not $((wx + 120)),$((wy + 90))"
check_menu_at "$nx" "$ny"

# ---- PAUSE (16,86, 65 x 22) silences
t=$(rig_now)
pointer move $((nx + 48)) $((ny + 97)) wait 300 down wait 80 up wait 100 || fail "the rig's pointer failed"
sleep 1.5
quiet=$(runs "$(add "$t" 0.6)" "$(add "$t" 1.4)")
[[ $(wc -l <<<"$quiet") -eq 1 && ${quiet##* } == 0 ]] || fail "no silence after a click on PAUSE: $quiet"
t=$(rig_now)
pointer move $((nx + 48)) $((ny + 97)) wait 300 down wait 80 up wait 100 || fail "the rig's pointer failed"
start=$(wait_sound "$t" 5 | cut -d' ' -f1) || fail "a click on RESUME did not resume"

# ---- the item's gestures and what a bad host may send
wait_for 10 sni_recorded_past "$(add "$start" 1.2)"
full=$(sni_level "$(add "$start" 0.3)" "$(add "$start" 1.0)")
((full > 10000)) || fail "the song resumed at $full, not at the full level"
# A real wheel over the item: waybar's tray is the bar's right end, its one icon there.
wheel() {
    local steps=(move $((RIG_WAYLAND_SIZE[0] - 18)) 15 wait 300) i
    for ((i = 0; i < $2; i++)); do steps+=(wheel "$1" wait 150); done
    pointer "${steps[@]}"
}
sni_check_scroll "$full" wheel
sni_check_secondary_activate
sni_check_activate
sni_check_bad_input
# The menu that the ContextMenu flood opened closes on a click beside it, as a user closes it.
pointer move 20 $((RIG_WAYLAND_SIZE[1] - 20)) wait 300 down wait 80 up wait 300 ||
    fail "the rig's pointer failed"

# ---- with waybar's tray, the close button (496,16) hides the window; a second start without a
# file (a launcher) shows it again
read -r nx ny _ < <(place)
pointer move $((nx + 496)) $((ny + 16)) wait 300 down wait 80 up wait 100 || fail "the rig's pointer failed"
no_window() { ! place >/dev/null; }
wait_for 5 no_window || fail "the close button did not hide the window"
rig_as timeout 5 "$PROG/kestrune" >>"$PROGRAM_LOG" 2>&1 || fail "the second start without a file failed"
wait_for 5 place || fail "a second start without a file did not show the window"

# ---- Exit from the menu
menu_click Exit
prog_wait_exit 10 || fail "Exit from the menu did not end the program"
((PROG_RC == 0)) || fail "the program ended with status $PROG_RC"
echo "PASS: on wayland; item on waybar; Open, drag, PAUSE; Scroll, middle click, Activate; bad input held; close hides, a second start shows; Exit"
