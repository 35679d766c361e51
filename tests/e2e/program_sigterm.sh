#!/usr/bin/env bash
# SIGTERM and SIGHUP end the program within a second, cleanly: no process left, the tray
# icon and the instance socket gone, the sound stopped.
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
echo "PASS: SIGTERM and SIGHUP end it cleanly"
