#!/usr/bin/env bash
# The Options command as a user meets it, on the rig's desktop: the tray menu's "Open" shows
# the main window, its MENU button opens "Options"; switching "Run on Start Up" on leaves a
# valid autostart entry (which then starts the program), and switching the song folder plays
# a song of the new folder next, as the recording of the sound server shows.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_rig

save_evidence() {
    if [[ -f $RIG_DIR/runs ]]; then
        echo "--- runs"
        cat "$RIG_DIR/runs"
    fi
    import -window root "$RIG_DIR/fail.png" 2>/dev/null && cp "$RIG_DIR/fail.png" /tmp/e2e_options_shell_fail.png
}
FAIL_HOOKS+=(save_evidence)

# Opens the Options dialog through the main window's MENU button; prints its window id.
open_options() {
    local main
    main=$(main_window) || fail "the main window is not shown"
    click_in "$main" 48 16 # MENU at 16,6, 65 x 20
    sleep 0.5
    xdotool key Down Return # the first item, "Options"
    wait_for 10 window_named Options || fail "the Options dialog did not open"
    window_named Options
}

# A program folder whose path holds a blank, quotes and a "$"; songs in two folders.
prog_folder "$RIG_DIR/Kes trune 'q' \$x"
PROGRAM_FOLDER="$PROG/"
MUSIC="$RIG_DIR/first songs/"
mkdir -p "$MUSIC" "$RIG_DIR/second songs"
rig_make_tone "${MUSIC}first.mp3" 440 40
rig_make_tone "$RIG_DIR/second songs/second.mp3" 880 40
prog_options
prog_start
icon=$(rig_tray_icon_window kestrune) || fail "no tray icon"

# The tray menu's "Open" (the second item from the end) shows the main window.
open_from_tray "$icon"

# Run on Start Up, then Ok. While a song plays, the dialog's caption is still only its own.
dialog=$(open_options)
[[ $(caption "$dialog") == Options ]] || fail "the dialog's caption is \"$(caption "$dialog")\""
click_in "$dialog" 24 184 # CheckBox3 at 16,176
sleep 0.2
click_in "$dialog" 325 244 # Ok at 288,232
wait_for 10 sh -c "! xdotool search --onlyvisible --name '^Options\$'" || fail "Ok did not close the dialog"
entry="$HOME/.config/autostart/org.kestrune.Kestrune.desktop"
wait_for 5 test -f "$entry" || fail "no autostart entry after Ok"
desktop-file-validate "$entry" || fail "the autostart entry is not valid: $(cat "$entry")"
grep -qxF 'Exec="'"$RIG_DIR"'/Kes trune '"'"'q'"'"' \\$x/kestrune"' "$entry" ||
    fail "the entry does not start the program of this folder: $(cat "$entry")"
grep -qxF "Path=$PROGRAM_FOLDER" "$entry" || fail "the entry's working folder: $(cat "$entry")"
grep -q '^RunOnStartUp=Yes' "${PROGRAM_FOLDER}options.ini" || fail "the switch was not saved"

# Another song folder, then Ok: a song of that folder plays next.
dialog=$(open_options)
click_in "$dialog" 200 42 # Edit1 at 16,32
xdotool key ctrl+a
xdotool type --delay 5 "$RIG_DIR/second songs/"
click_in "$dialog" 325 244
t_ok=$(rig_now)
echo "Ok pressed at $t_ok s of the recording"
wait_for 10 window_named second.mp3 || fail "the main window does not name the new song"
sleep 3
stop_program
sleep 0.3
rig_pulse_kill
"$TONE_PROBE" "$RIG_REC" >"$RIG_DIR/runs"
echo "runs: $(tr "\n" ";" <"$RIG_DIR/runs")"
# Before Ok the first folder's tone, then (after at most a second) the second folder's, and
# nothing of the first one after it.
awk -v t="$t_ok" '$3 == 440 && $1 < t - 1 {found = 1} END {exit !found}' "$RIG_DIR/runs" ||
    fail "the first folder's song was not heard before the change"
awk -v t="$t_ok" '$3 == 880 && $1 > t - 0.2 && $1 < t + 1.0 && $2 - $1 > 1.5 {found = 1} END {exit !found}' \
    "$RIG_DIR/runs" || fail "the second folder's song did not follow Ok at $t_ok"
awk -v t="$t_ok" '$3 == 440 && $1 > t + 0.5 {found = 1} END {exit found}' "$RIG_DIR/runs" ||
    fail "the first folder's song came again after the change"

# The autostart entry starts the program: launched the way a session starts it, it plays
# (the new folder's song) and puts its icon into the tray.
rig_pulse_start
gio launch "$entry" >"$RIG_DIR/launch.log" 2>&1 || fail "gio launch: $(cat "$RIG_DIR/launch.log")"
icon=$(rig_tray_icon_window kestrune) || fail "the entry did not start the program (no tray icon)"
PROG_PID=$(xdotool getwindowpid "$icon") || fail "no process id for the tray icon"
[[ $(readlink "/proc/$PROG_PID/exe") == "${PROGRAM_FOLDER}kestrune" ]] ||
    fail "the tray icon belongs to $(readlink "/proc/$PROG_PID/exe")"
sleep 2
stop_program
rig_pulse_kill
"$TONE_PROBE" "$RIG_REC" >"$RIG_DIR/runs"
echo "runs: $(tr "\n" ";" <"$RIG_DIR/runs")"
grep -q ' 880$' "$RIG_DIR/runs" || fail "the program started by the entry played nothing"
echo "PASS"
