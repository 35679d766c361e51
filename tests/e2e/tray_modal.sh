#!/usr/bin/env bash
# The tray icon goes on answering while a modal window of the program is open: with the
# Options dialog, the About window and an error box (a file that cannot play, opened through the
# media controls) each in turn, a left click on the icon silences the recording and the next one
# resumes the same song, and a right click opens the tray menu. Meanwhile the main window stays
# blocked.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup
rig_make_tone "$MUSIC/a.mp3" 440 60
rig_make_tone "$MUSIC/b.mp3" 550 60
printf 'not an MP3 at all\n' >"$RIG_DIR/broken.mp3"
prog_options Yes
prog_start
read -r _ freq < <(wait_sound "$PROG_T0" 10) || fail "no sound"
icon=$(rig_tray_icon_window kestrune) || fail "no tray icon"
sleep 0.5

tray_click() { xdotool mousemove --window "$icon" 11 15 click "$1"; }

# The program's visible windows, one id a line, sorted.
windows_now() { visible_windows "$icon" | sort; }

# pause_and_resume WHAT: a left click silences at once, the next one resumes the same song.
pause_and_resume() {
    local t quiet back
    t=$(rig_now)
    tray_click 1
    sleep 1.5
    quiet=$(runs "$(add "$t" 0.3)" "$(add "$t" 1.4)")
    [[ $(wc -l <<<"$quiet") -eq 1 && ${quiet##* } == 0 ]] ||
        fail "with $1 open, a tray click did not pause: $quiet"
    t=$(rig_now)
    tray_click 1
    sleep 1
    back=$(runs "$t" | awk '$3 != 0 { print $1, $3; exit }')
    [[ -n $back && ${back#* } == "$freq" ]] ||
        fail "with $1 open, a tray click did not resume $freq Hz: $(runs "$t" | tr '\n' ';')"
    near "${back% *}" "$t" 0.6 || fail "with $1 open, the song resumed at ${back% *}, the click was at $t"
}

# menu_opens WHAT: a right click maps a new window of the program (the menu) where the pointer
# is; Escape closes it again.
menu_opens() {
    local before menu="" X Y WIDTH HEIGHT SCREEN WINDOW MOUSE_X MOUSE_Y MOUSE_SCREEN MOUSE_WINDOW
    before=$(windows_now)
    tray_click 3
    for _ in $(seq 50); do
        menu=$(comm -13 <(echo "$before") <(windows_now) | head -1)
        [[ -n $menu ]] && break
        sleep 0.1
    done
    [[ -n $menu ]] || fail "with $1 open, a right click on the tray icon opened no menu"
    eval "$(xdotool getwindowgeometry --shell "$menu")"
    eval "$(xdotool getmouselocation --shell | sed 's/^/MOUSE_/')"
    ((X <= MOUSE_X && MOUSE_X <= X + WIDTH)) && near "$Y" "$MOUSE_Y" 3 ||
        fail "with $1 open, the window that opened is not the menu at the pointer: $X,$Y ${WIDTH}x$HEIGHT"
    xdotool key Escape
    wait_for 5 sh -c "! xdotool search --onlyvisible --class kestrune | grep -qx $menu" ||
        fail "the menu did not close"
}

# The main window is blocked: its PAUSE button does nothing.
main_window_blocked() {
    local t
    t=$(rig_now)
    click_in "$main" 48 97 # PAUSE at 16,86, 65 x 22
    sleep 1.2
    [[ $(runs "$(add "$t" 0.3)" | awk '$3 == 0' | wc -l) -eq 0 ]] ||
        fail "with $1 open, the main window's PAUSE paused"
}

open_from_tray "$icon"
main=$(main_window)

# ---- the Options dialog, from the main window's MENU (its first item)
click_in "$main" 48 16
sleep 0.5
xdotool key Down Return
wait_for 10 window_named Options || fail "the Options dialog did not open"
dialog=$(window_named Options)
pause_and_resume "the Options dialog"
menu_opens "the Options dialog"
main_window_blocked "the Options dialog"
click_in "$dialog" 420 244 # Cancel at 384,232
wait_for 10 sh -c "! xdotool search --onlyvisible --name '^Options\$'" || fail "Cancel did not close Options"

# ---- the About window (the MENU's last item)
click_in "$main" 48 16
sleep 0.5
xdotool key Up Return
wait_for 10 window_named About || fail "the About window did not open"
about=$(window_named About)
pause_and_resume "About"
menu_opens "About"
click_in "$about" 430 260 # Ok at 392,248
wait_for 10 sh -c "! xdotool search --onlyvisible --name '^About\$'" || fail "Ok did not close About"

# ---- an error box: the media controls open a file that cannot be played; the song plays on
# behind the box.
before=$(windows_now)
playerctl -p kestrune open "file://$RIG_DIR/broken.mp3" || fail "playerctl open failed"
box=""
for _ in $(seq 100); do
    box=$(comm -13 <(echo "$before") <(windows_now) | head -1)
    [[ -n $box ]] && break
    sleep 0.1
done
[[ -n $box ]] || fail "no error box for the broken file"
sleep 0.7
freq=$(runs "$(add "$(rig_now)" -0.4)" | awk '$3 != 0 { f = $3 } END { print f }')
[[ -n $freq ]] || fail "no song sounds behind the error box"
pause_and_resume "an error box"
menu_opens "an error box"
main_window_blocked "an error box"
xdotool windowfocus --sync "$box" key Return
wait_for 10 sh -c "! xdotool search --onlyvisible --class kestrune | grep -qx $box" ||
    fail "the error box did not close"
prog_alive || fail "the program ended"
echo "PASS: Options, About and an error box left the tray answering"
