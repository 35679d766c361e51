#!/usr/bin/env bash
# A peer of the same user hands over 2,000 files that do not exist, 10 ms apart: the first
# failure opens an error box and the rest wait for it, so that never more than one box is
# open; the older waiting ones are dropped with a line each on stderr. The program stays
# alive and small, the tray answers, and once the box is closed the newest file is tried
# (one more box), after which nothing more opens and the library plays on.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup
rig_make_tone "$MUSIC/a.mp3" 440 120
prog_options Yes
prog_start
read -r _ freq < <(wait_sound "$PROG_T0" 10) || fail "no sound"
icon=$(rig_tray_icon_window kestrune) || fail "no tray icon"
sleep 0.5

count=2000
"$INSTANCE_FLOOD" "$count" 10 "$RIG_DIR/missing/song" >"$RIG_DIR/flood.out" 2>&1 &
flood=$!
most=0
while kill -0 "$flood" 2>/dev/null; do
    n=$(visible_windows "$icon" | wc -l)
    ((n > most)) && most=$n
    prog_alive || fail "the program ended during the flood"
    sleep 0.3
done
wait "$flood" || fail "the flood was not delivered: $(cat "$RIG_DIR/flood.out")"
((most <= 1)) || fail "$most windows were open at once during the flood"
mapfile -t shown < <(visible_windows "$icon")
[[ ${#shown[@]} -eq 1 ]] || fail "${#shown[@]} windows open after the flood, not one error box"
box=${shown[0]}
rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$PROG_PID/status")
((rss < 300000)) || fail "the program holds $rss kB after the flood"
dropped=$(grep -c "song[0-9]*\.mp3 not played: a newer file was handed over" "$PROGRAM_LOG" || true)
((dropped >= count / 2)) || fail "only $dropped hand-offs said to be dropped"
grep -q "song$count\.mp3 not played" "$PROGRAM_LOG" && fail "the newest hand-off was dropped"

# The tray answers while the box is open: a click pauses, the next resumes.
tray_click() { xdotool mousemove --window "$icon" 11 15 click "$1"; }
t=$(rig_now)
tray_click 1
sleep 1.2
quiet=$(runs "$(add "$t" 0.3)" "$(add "$t" 1.1)")
[[ $(wc -l <<<"$quiet") -eq 1 && ${quiet##* } == 0 ]] || fail "a tray click did not pause: $quiet"
t=$(rig_now)
tray_click 1
read -r back f < <(wait_sound "$t" 3) || fail "a tray click did not resume"
[[ $f == "$freq" ]] || fail "resumed with $f Hz"

# Closing the box tries the newest file, whose own box follows; after that nothing opens.
close_box() {
    xdotool windowfocus --sync "$1" key Return
    wait_for 10 sh -c "! xdotool search --onlyvisible --class kestrune | grep -qx $1" ||
        fail "the error box did not close"
}
close_box "$box"
next=""
for _ in $(seq 50); do
    next=$(visible_windows "$icon" | head -1)
    [[ -n $next ]] && break
    sleep 0.1
done
[[ -n $next ]] || fail "the newest hand-off was not tried after the box closed"
[[ $(visible_windows "$icon" | wc -l) -eq 1 ]] || fail "more than one box after the first closed"
close_box "$next"
sleep 1.5
[[ -z $(visible_windows "$icon") ]] || fail "a box opened after the newest hand-off's"
prog_alive || fail "the program ended"
t=$(rig_now)
sleep 1
[[ $(runs "$t" | awk '$3 != 0' | tail -1 | awk '{ print $3 }') == "$freq" ]] ||
    fail "the library does not play on: $(runs "$t" | tr '\n' ';')"
kill -TERM "$PROG_PID"
prog_wait_exit 5 || fail "no end on SIGTERM"
echo "PASS: $count hand-offs, at most $most box, $dropped dropped, ${rss} kB"
