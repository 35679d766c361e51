#!/usr/bin/env bash
# SIGTERM and SIGHUP end the program within a second, cleanly: no process left, the tray
# icon and the instance socket gone, the sound stopped. Also when it was started with a FIFO
# for its song (which nothing writes): nothing of it waits on that FIFO.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup
rig_make_tone "$MUSIC/a.mp3" 440 20
prog_options
for sig in TERM HUP; do
    prog_start
    wait_sound "$(rig_now)" 10 >/dev/null || fail "no sound"
    rig_tray_icon_window kestrune >/dev/null || fail "no tray icon"
    [[ -S $XDG_RUNTIME_DIR/Kestrune.socket ]] || fail "no instance socket"
    t=$(rig_now)
    kill -s "$sig" "$PROG_PID"
    prog_wait_exit 1 || fail "still running 1 s after SIG$sig"
    ((PROG_RC == 0)) || fail "SIG$sig: status $PROG_RC"
    pgrep -f "$PROG/kestrune" >/dev/null && fail "a kestrune process is left after SIG$sig"
    [[ ! -e $XDG_RUNTIME_DIR/Kestrune.socket ]] || fail "the socket is left after SIG$sig"
    sleep 0.5
    icon_present && fail "the tray icon is left after SIG$sig"
    sounding=$(runs "$(add "$t" 0.3)" | awk '$3 != 0' | wc -l)
    ((sounding == 0)) || fail "sound after SIG$sig"
done

mkfifo "$RIG_DIR/fifo.mp3"
prog_start "$RIG_DIR/fifo.mp3"
wait_for 15 bash -c "grep -q 'not a regular file' '$PROGRAM_LOG' || xdotool search --onlyvisible --class kestrune" ||
    fail "started with a FIFO: nothing happened: $(cat "$PROGRAM_LOG")"
wait_for 15 bash -c "gdbus introspect --session --dest org.mpris.MediaPlayer2.kestrune --object-path /org/mpris/MediaPlayer2 >/dev/null 2>&1" ||
    fail "started with a FIFO: no media controls"
sleep 1 # their tag reader has had the FIFO's path
kill -s TERM "$PROG_PID"
prog_wait_exit 2 || fail "started with a FIFO: still running 2 s after SIGTERM"
echo "PASS: SIGTERM and SIGHUP end it cleanly, also when started with a FIFO"
