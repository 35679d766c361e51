#!/usr/bin/env bash
# The tray icon: Ctrl and a left click change the song; a left click silences the output and
# a second one resumes it; a right click opens the menu, whose Exit ends the program and
# takes the icon away.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup
rig_make_tone "$MUSIC/a.mp3" 440 20
rig_make_tone "$MUSIC/b.mp3" 550 20
rig_make_tone "$MUSIC/c.mp3" 660 20
prog_options Yes
prog_start
read -r start freq < <(wait_sound "$PROG_T0" 10) || fail "no sound"
icon=$(rig_tray_icon_window kestrune) || fail "no tray icon"
sleep 0.5

click() { xdotool mousemove --window "$icon" 11 15 "$@"; }

# Ctrl + left click: a new song (without repetition, another one).
t=$(rig_now)
click keydown ctrl click 1 keyup ctrl
sleep 1.5
new=$(runs "$t" | awk -v old="$freq" '$3 != 0 && $3 != old { print $1, $3; exit }')
[[ -n $new ]] || fail "Ctrl+click did not change the song ($freq Hz): $(runs "$t" | tr '\n' ';')"
read -r s freq <<<"$new"
near "$s" "$t" 0.6 || fail "the new song began at $s, the click was at $t"

# A left click pauses: silence follows at once and lasts.
t=$(rig_now)
click click 1
sleep 1.5
quiet=$(runs "$(add "$t" 0.3)" "$(add "$t" 1.4)")
[[ $(wc -l <<<"$quiet") -eq 1 && ${quiet##* } == 0 ]] || fail "no silence after the click: $quiet"
# A second left click resumes the same song.
t=$(rig_now)
click click 1
sleep 1
back=$(runs "$t" | awk '$3 != 0 { print $1, $3; exit }')
[[ -n $back && ${back#* } == "$freq" ]] || fail "the song did not resume: $(runs "$t" | tr '\n' ';')"
near "${back% *}" "$t" 0.6 || fail "the song resumed at ${back% *}, the click was at $t"

# A right click opens the menu where the pointer is.
click click 3
menu=""
for _ in $(seq 50); do
    menu=$(visible_windows "$icon" | head -1)
    [[ -n $menu ]] && break
    sleep 0.1
done
[[ -n $menu ]] || fail "no menu after a right click"
eval "$(xdotool getwindowgeometry --shell "$menu")"
eval "$(xdotool getmouselocation --shell | sed 's/^/MOUSE_/')"
# (moved left as far as needed to fit on the screen, as menus are)
((X <= MOUSE_X && MOUSE_X <= X + WIDTH)) && near "$Y" "$MOUSE_Y" 3 ||
    fail "the menu opened at $X,$Y (${WIDTH}x$HEIGHT), the pointer is at $MOUSE_X,$MOUSE_Y"
prog_alive || fail "the program ended before Exit"
# Its last item is Exit.
xdotool key Up
sleep 0.2
xdotool key Return
prog_wait_exit 5 || fail "Exit did not end the program"
((PROG_RC == 0)) || fail "the program ended with status $PROG_RC"
sleep 0.3
icon_present && fail "the tray icon is still there after Exit"
t=$(rig_now)
sleep 0.5
[[ $(runs "$(add "$t" 0.1)" | awk '$3 != 0' | wc -l) -eq 0 ]] || fail "sound after Exit"
echo "PASS: new song $freq Hz, pause and resume, menu at $X,$Y, Exit"
