#!/usr/bin/env bash
# A folder where most files are broken (sixty) among ten good songs, the window hidden (no view
# shows the time): a user skips each good song soon after it starts (playerctl next, 25
# times). Every good song heard ends the run of failures, so playback never gives up while
# good songs play: no error box, and a song still sounds at the end. (Fifty broken files in a
# row within one cycle would take odds near 1e-5.)
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup
freqs=(400 500 600 700 800 900 1000 1100 1200 1300)
for f in "${freqs[@]}"; do rig_make_tone "$MUSIC/tone$f.mp3" "$f" 30; done
for i in $(seq 60); do
    case $((i % 3)) in
    0) printf 'not audio at all' >"$MUSIC/broken$i.mp3" ;;
    1) : >"$MUSIC/broken$i.mp3" ;;
    2) head -c 5000 /dev/zero | tr '\0' 'x' >"$MUSIC/broken$i.mp3" ;;
    esac
done
prog_options Yes
prog_start
icon=$(rig_tray_icon_window kestrune) || fail "no tray icon"
wait_sound "$PROG_T0" 10 >/dev/null || fail "no sound"
wait_for 10 bash -c 'playerctl -p kestrune status >/dev/null 2>&1' || fail "no media controls"

# good_heard FROM: the song the media controls name is a good one, and it is the last thing
# heard since FROM, for 0.3 s.
good_heard() {
    local tone
    tone=$(playerctl -p kestrune metadata xesam:url 2>/dev/null | sed -n 's|^file://.*/tone\([0-9]*\)\.mp3$|\1|p')
    [[ -n $tone ]] || return 1
    runs "$1" | awk -v t="$tone" '$3 != 0 { l = $0; s = $1; e = $2; f = $3 } END { exit !(f == t && e - s >= 0.3) }'
}
for i in $(seq 25); do
    t=$(rig_now)
    playerctl -p kestrune next
    deadline=$((${EPOCHREALTIME/./} + 10 * 1000000))
    until good_heard "$t"; do
        [[ -z $(visible_windows "$icon") ]] ||
            fail "a window appeared after $i skips: $(for w in $(visible_windows "$icon"); do xdotool getwindowname "$w"; done)"
        ((${EPOCHREALTIME/./} < deadline)) || fail "no good song after skip $i: $(runs "$t" | tr '\n' ';')"
        sleep 0.1
    done
done
sleep 0.5
[[ -z $(visible_windows "$icon") ]] || fail "a window appeared: $(visible_windows "$icon")"
[[ $(playerctl -p kestrune status) == Playing ]] || fail "not playing: $(playerctl -p kestrune status)"
prog_alive || fail "the program ended"
kill -TERM "$PROG_PID"
prog_wait_exit 5 || fail "the program did not end on SIGTERM"
echo "PASS: 25 good songs skipped among sixty broken files, playback went on"
