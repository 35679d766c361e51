#!/usr/bin/env bash
# A library whose songs all fail: playback gives up with one error box and stays silent; once
# the songs are mended, a plain left click on the tray icon (the box still open) tries again
# and a song is heard.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup
printf 'not audio at all' >"$MUSIC/a.mp3"
: >"$MUSIC/b.mp3"
head -c 5000 /dev/zero | tr '\0' 'x' >"$MUSIC/c.mp3"
prog_options No
prog_start
icon=$(rig_tray_icon_window kestrune) || fail "no tray icon"
box=""
for _ in $(seq 100); do
    box=$(visible_windows "$icon" | head -1)
    [[ -n $box ]] && break
    sleep 0.1
done
[[ -n $box ]] || fail "no error box after every song failed"
prog_alive || fail "the program ended"
sleep 1
[[ $(visible_windows "$icon" | wc -l) -eq 1 ]] || fail "more than one window: $(visible_windows "$icon")"
[[ $(runs "$PROG_T0" | awk '$3 != 0' | wc -l) -eq 0 ]] || fail "sound from broken songs"

# Mended songs alone do not start anything: it has given up.
rig_make_tone "$MUSIC/a.mp3" 440 3
rig_make_tone "$MUSIC/b.mp3" 550 3
rig_make_tone "$MUSIC/c.mp3" 660 3
t=$(rig_now)
sleep 1
[[ $(runs "$t" | awk '$3 != 0' | wc -l) -eq 0 ]] || fail "sound before the click: $(runs "$t" | tr '\n' ';')"

# A plain left click tries again.
t=$(rig_now)
xdotool mousemove --window "$icon" 11 15 click 1
read -r start freq < <(wait_sound "$t" 3) || fail "no sound after the tray click"
near "$start" "$t" 1.0 || fail "the song began at $start, the click was at $t"
[[ $freq == 440 || $freq == 550 || $freq == 660 ]] || fail "heard $freq Hz"
prog_alive || fail "the program ended"
kill -TERM "$PROG_PID"
prog_wait_exit 5 || fail "no end on SIGTERM"
echo "PASS: gave up with one box; the tray click at $t started $freq Hz at $start"
