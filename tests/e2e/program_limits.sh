#!/usr/bin/env bash
# The program started under tight limits (ulimit): too little address space, or too few files,
# ends at once with a word and status 1, before any sound (the toolkit would otherwise wait
# for ever for a thread it could not start, deaf to SIGTERM, or GLib would end it with a
# trap). A soft limit on files below a higher hard one is raised, and the player runs; so it
# does with a modest address space.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup
rig_make_tone "$MUSIC/a.mp3" 440 30
prog_options

for case in "-v 250000:too little address space" "-n 16:too few files may be open at once" \
    "-S -v 300000:too little address space"; do
    limit=${case%%:*}
    said=${case#*:}
    t=$(rig_now)
    t_begin=${EPOCHREALTIME/./}
    set +e
    # shellcheck disable=SC2086 # the limit is ulimit's options
    err=$( (ulimit $limit && exec timeout -s KILL 30 "$PROG/kestrune") 2>&1 >/dev/null)
    rc=$?
    set -e
    took=$(((${EPOCHREALTIME/./} - t_begin) / 1000))
    echo "ulimit $limit: status $rc in $took ms: $err"
    ((rc == 1)) || fail "ulimit $limit: status $rc: $err"
    [[ $err == *"kestrune: $said"* ]] || fail "ulimit $limit said: $err"
    ((took < 5000)) || fail "ulimit $limit: took $took ms to end"
    sleep 1
    [[ -z $(runs "$t" | awk '$3 != 0') ]] || fail "ulimit $limit: a sound: $(runs "$t")"
done

# Runs on: a soft limit of 16 files under a higher hard one, and 700 MB of address space.
for limit in "-S -n 16" "-v 700000"; do
    t=$(rig_now)
    # shellcheck disable=SC2086
    (ulimit $limit && exec "$PROG/kestrune") >>"$PROGRAM_LOG" 2>&1 &
    PROG_PID=$!
    read -r _ f < <(wait_sound "$t" 15) || fail "ulimit $limit: no sound: $(tail -5 "$PROGRAM_LOG")"
    ((f == 440)) || fail "ulimit $limit: $f Hz"
    rig_tray_icon_window kestrune >/dev/null || fail "ulimit $limit: no tray icon"
    if [[ $limit == *-n* ]]; then
        soft=$(awk '/^Max open files/ { print $4 }' "/proc/$PROG_PID/limits")
        ((soft >= 64)) || fail "ulimit $limit: the soft limit stayed at $soft"
    fi
    kill -TERM "$PROG_PID"
    prog_wait_exit 5 || fail "ulimit $limit: still running 5 s after SIGTERM"
    ((PROG_RC == 0)) || fail "ulimit $limit: SIGTERM: status $PROG_RC"
    echo "ulimit $limit: played, ended with status 0 on SIGTERM"
done
echo PASS
