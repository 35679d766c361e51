#!/usr/bin/env bash
# After the media controls' Stop (playerctl stop), a left click on the tray icon, as PAUSE/
# RESUME, plays the stopped song again from its start: one song, 440 Hz for its first 3 s and
# 660 Hz after, stopped while the 660 Hz part plays; the click brings 440 Hz back at once.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup
sox -q -n -r 44100 -c 2 -b 16 "$RIG_DIR/first.wav" synth 3 sine 440 vol 0.5
sox -q -n -r 44100 -c 2 -b 16 "$RIG_DIR/second.wav" synth 30 sine 660 vol 0.5
sox -q "$RIG_DIR/first.wav" "$RIG_DIR/second.wav" "$RIG_DIR/song.wav"
lame --quiet -b 128 "$RIG_DIR/song.wav" "$MUSIC/song.mp3"
prog_options Yes
prog_start
wait_sound "$PROG_T0" 10 >/dev/null || fail "no sound"
icon=$(rig_tray_icon_window kestrune) || fail "no tray icon"
wait_for 10 bash -c 'playerctl -p kestrune status >/dev/null 2>&1' || fail "no media controls"
wait_for 10 bash -c "\"$TONE_PROBE\" \"$RIG_REC\" --from $PROG_T0 | awk '\$3 == 660 { f = 1 } END { exit !f }'" ||
    fail "the song's second part never came: $(runs "$PROG_T0" | tr '\n' ';')"

stopped=$(rig_now)
playerctl -p kestrune stop
wait_for 5 bash -c '[[ $(playerctl -p kestrune status 2>/dev/null) == Stopped ]]' ||
    fail "not stopped: $(playerctl -p kestrune status 2>&1)"
sleep 1
quiet=$(runs "$(add "$stopped" 0.5)")
[[ $(awk '$3 != 0' <<<"$quiet") == "" ]] || fail "sound after Stop: $quiet"

t=$(rig_now)
xdotool mousemove --window "$icon" 11 15 click 1
wait_for 5 bash -c "\"$TONE_PROBE\" \"$RIG_REC\" --from $t | awk '\$3 != 0 { f = 1 } END { exit !f }'" ||
    fail "no sound after the click: $(runs "$t" | tr '\n' ';')"
sleep 1
back=$(runs "$t" | awk '$3 != 0 { print $1, $2, $3; exit }')
read -r s e freq <<<"$back"
[[ $freq == 440 ]] || fail "the click did not start the song from its start: $(runs "$t" | tr '\n' ';')"
near "$s" "$t" 0.6 || fail "the song started at $s, the click was at $t"
wait_for 5 bash -c '[[ $(playerctl -p kestrune status 2>/dev/null) == Playing ]]' ||
    fail "the media controls do not say Playing: $(playerctl -p kestrune status 2>&1)"
kill -TERM "$PROG_PID"
prog_wait_exit 5 || fail "the program did not end on SIGTERM"
echo "PASS: stopped at $stopped, clicked at $t, the song's start came back at $s"
