#!/usr/bin/env bash
# A program folder without Readme.txt: the error report comes at start; once it is closed
# the program goes on (tray icon, sound), and "Help" shows an empty Readme window whose Ok
# closes it.
set -euo pipefail
source "$KESTRUNE_SOURCE/scripts/rig.sh"
rig_start

PID=""
fail() {
    echo "FAIL: $*" >&2
    echo "--- program output" >&2
    cat "$RIG_DIR/program.log" >&2 || true
    stop_program
    exit 1
}
stop_program() {
    if [[ -n $PID ]] && kill -0 "$PID" 2>/dev/null; then
        kill -TERM "$PID"
        for _ in $(seq 100); do kill -0 "$PID" 2>/dev/null || break; sleep 0.05; done
        kill -0 "$PID" 2>/dev/null && kill -KILL "$PID"
        wait "$PID" 2>/dev/null || true
    fi
    PID=""
}
wait_for() {
    local limit=$1
    shift
    local deadline=$((${EPOCHREALTIME/./} + limit * 1000000))
    until "$@" >/dev/null 2>&1; do
        ((${EPOCHREALTIME/./} < deadline)) || return 1
        sleep 0.05
    done
}
window_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
# The error report: a visible window of the program captioned with the application title.
report_window() {
    local id
    for id in $(xdotool search --onlyvisible --classname '^kestrune$' 2>/dev/null); do
        [[ $(xdotool getwindowname "$id") == Kestrune ]] && { echo "$id"; return 0; }
    done
    return 1
}
main_window() {
    local id
    for id in $(xdotool search --onlyvisible --classname '^kestrune$' 2>/dev/null); do
        xwininfo -id "$id" 2>/dev/null | grep -q 'geometry 552x123' && { echo "$id"; return 0; }
    done
    return 1
}
click_in() {
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + $2)) $((Y + $3)) click 1
}

FOLDER="$RIG_DIR/program/"
mkdir -p "$FOLDER" "$RIG_DIR/songs"
cp "$KESTRUNE_BIN" "$FOLDER/kestrune"
cp "$KESTRUNE_SOURCE/resources/skin_default.jpg" "$FOLDER"
rig_make_tone "$RIG_DIR/songs/song.mp3" 440 30
printf '[Options]\r\n\r\nmp3dir=%s\r\next=mp3\r\nskin=%s\r\nIncSubFold=Yes\r\nNotRepeatSongs=Yes\r\nRunOnStartUp=No\r\nAssociateWithFiles=No\r\n' \
    "$RIG_DIR/songs/" "${FOLDER}skin_default.jpg" >"${FOLDER}options.ini"

"${FOLDER}kestrune" >"$RIG_DIR/program.log" 2>&1 &
PID=$!
wait_for 15 report_window || fail "no error report at start"
report=$(report_window)
# No tray icon and no sound while the report waits for its answer.
sleep 1
xwininfo -root -tree | grep -q '("kestrune" "kestrune")  22x' &&
    fail "the program went on before the report was closed"
xdotool windowfocus --sync "$report" key Return
wait_for 10 sh -c "! xdotool search --onlyvisible --name '^Kestrune\$' | grep -qx $report" ||
    fail "the report did not close"
t_closed=$(rig_now)
icon=$(rig_tray_icon_window kestrune) || fail "no tray icon after the report"
sleep 2

# Help: the Readme window, empty; its Ok closes it.
xdotool mousemove --window "$icon" 11 15 click 3
sleep 0.5
xdotool key Up Up Return
wait_for 10 main_window || fail "the main window did not show"
click_in "$(main_window)" 48 16
sleep 0.5
xdotool key Down Down Down Return # Options, Open File, Help
wait_for 10 window_named Readme.txt || fail "Help did not show the Readme window"
readme=$(window_named Readme.txt)
import -window "$readme" "$RIG_DIR/readme.png"
# An empty memo: its area holds nothing but the background colour (and the frame).
colours=$(convert "$RIG_DIR/readme.png" -crop 560x380+20+20 +repage -unique-colors txt:- | grep -c '^[0-9]')
((colours == 1)) || fail "the Readme window's text box is not empty ($colours colours)"
xdotool windowfocus --sync "$readme" key Return
wait_for 10 sh -c "! xdotool search --onlyvisible --name '^Readme.txt\$'" || fail "Ok did not close the Readme window"
kill -0 "$PID" || fail "the program ended"

stop_program
rig_pulse_kill
"$TONE_PROBE" "$RIG_REC" >"$RIG_DIR/runs"
echo "report closed at $t_closed s; runs: $(tr '\n' ';' <"$RIG_DIR/runs")"
awk -v t="$t_closed" '$3 == 440 && $1 < t - 0.3 {found = 1} END {exit found}' "$RIG_DIR/runs" ||
    fail "sound before the report was closed"
awk -v t="$t_closed" '$3 == 440 && $1 > t - 0.3 && $2 - $1 > 1.5 {found = 1} END {exit !found}' \
    "$RIG_DIR/runs" || fail "no song after the report was closed"
echo "PASS"
