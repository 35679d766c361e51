#!/usr/bin/env bash
# A second start without an argument (a desktop launcher) shows the running program's window
# and ends at once, the song playing on; a second start with a file (a relative path, from
# another folder) hands it over: the running program plays it, and the second start ends at
# once.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup
rig_make_tone "$MUSIC/a.mp3" 440 6
rig_make_tone "$MUSIC/b.mp3" 550 6
mkdir -p "$RIG_DIR/elsewhere/sub"
rig_make_tone "$RIG_DIR/elsewhere/sub/chosen one.mp3" 1000 2
prog_options
prog_start
read -r start freq < <(wait_sound "$PROG_T0" 10) || fail "no sound"
sleep 1

# Without an argument.
main_window >/dev/null && fail "the main window shows before any second start"
t=$(rig_now)
t_begin=${EPOCHREALTIME/./}
timeout 5 "$PROG/kestrune" >>"$PROGRAM_LOG" 2>&1 || fail "the second start failed"
took=$(( (${EPOCHREALTIME/./} - t_begin) / 1000 ))
((took < 1000)) || fail "the second start took $took ms"
sleep 1.2
mapfile -t around < <(runs "$(add "$t" -0.8)" "$(add "$t" 1.0)")
[[ ${#around[@]} -eq 1 && ${around[0]##* } == "$freq" ]] ||
    fail "the song changed or stopped at a second start without argument: ${around[*]}"
main_window >/dev/null || fail "a second start without argument did not show the window"

# With a file, named relative to the second start's own folder.
t=$(rig_now)
t_begin=${EPOCHREALTIME/./}
(cd "$RIG_DIR/elsewhere" && timeout 5 "$PROG/kestrune" "sub/chosen one.mp3" ignored.mp3) \
    >>"$PROGRAM_LOG" 2>&1 || fail "the second start with a file failed"
took=$(( (${EPOCHREALTIME/./} - t_begin) / 1000 ))
((took < 1000)) || fail "the second start with a file took $took ms"
sleep 3.5
# What played at the moment of the hand-over goes on until the handed file takes over.
mapfile -t after < <(runs "$t" | awk '$3 != 0' | awk -v old="$freq" 'f || $3 != old { f = 1; print }')
read -r s e f <<<"${after[0]}"
[[ $f == 1000 ]] || fail "the handed file did not play next: ${after[*]}"
near "$s" "$t" 0.8 || fail "the handed file started at $s, the hand-over was at $t"
near "$(add "$e" "-$s")" 2 0.15 || fail "the handed file played $s..$e"
# Then the library goes on.
[[ ${#after[@]} -ge 2 ]] || fail "nothing followed the handed file"
read -r s2 e2 f2 <<<"${after[1]}"
[[ $f2 == 440 || $f2 == 550 ]] || fail "after the handed file came $f2 Hz"
prog_alive || fail "the running program ended"
kill -TERM "$PROG_PID"
prog_wait_exit 5 || fail "no end on SIGTERM"
echo "PASS: hand-over at $t played 1000 Hz $s..$e, then $f2 Hz"
