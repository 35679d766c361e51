#!/usr/bin/env bash
# Song-change notifications on the rig's bus, which has no notification server: the calls are
# watched with dbus-monitor. With NotifySongChange=Yes the chosen tagged song is announced by
# its title, artist and cover, and the next song (untagged) by its file name; without a server
# to answer, nothing is held up and the songs play on.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup

tagged=$RIG_DIR/tagged.mp3
sox -q -n -r 44100 -c 2 -b 16 "$RIG_DIR/tagged.wav" synth 30 sine 440 vol 0.5
lame --quiet -b 128 --tt "Song of Tests" --ta "The Testers" --ti "$PROG/skin_default.jpg" \
    "$RIG_DIR/tagged.wav" "$tagged"
rig_make_tone "$MUSIC/plain song.mp3" 550 30
prog_options
printf 'NotifySongChange=Yes\r\n' >>"$PROG/options.ini"

calls=$RIG_DIR/notify.txt
dbus-monitor --session "type='method_call',interface='org.freedesktop.Notifications',member='Notify'" \
    >"$calls" 2>&1 &
MONITOR_PID=$!
trap 'kill $MONITOR_PID 2>/dev/null; stop_program; rig_stop' EXIT
wait_for 5 grep -q NameAcquired "$calls" || fail "dbus-monitor did not start: $(cat "$calls")"

# summaries: the summary (4th argument) of each Notify call seen so far, one a line.
summaries() {
    awk '/member=Notify/ { n = 0; next } /^   [a-z]/ { if (++n == 4) { sub(/^   string "/, ""); sub(/"$/, ""); print } }' "$calls"
}

prog_start "$tagged"
read -r _ freq < <(wait_sound "$PROG_T0" 10) || fail "no sound"
[[ $freq == 440 ]] || fail "the chosen song did not play first ($freq Hz)"
wait_for 10 bash -c "grep -q 'string \"Song of Tests\"' '$calls'" ||
    fail "no notification of the tagged song: $(cat "$calls")"
grep -q 'string "The Testers"' "$calls" || fail "no artist in the notification: $(cat "$calls")"
grep -q "string \"file://$XDG_RUNTIME_DIR/kestrune-covers/.*\.jpg\"" "$calls" ||
    fail "no cover in the notification: $(cat "$calls")"

t=$(rig_now)
playerctl -p kestrune next >/dev/null 2>&1 || fail "playerctl next failed"
read -r _ freq < <(wait_sound "$t" 10) || fail "no sound after next"
wait_for 10 bash -c "grep -q 'string \"plain song.mp3\"' '$calls'" ||
    fail "no notification of the untagged song: $(cat "$calls")"
sleep 1
[[ $(summaries | wc -l) -eq 2 ]] || fail "not one notification per song: $(summaries | tr '\n' ';')"
prog_alive || fail "the program ended"
echo "PASS: one notification per song ($(summaries | tr '\n' ';'))"
