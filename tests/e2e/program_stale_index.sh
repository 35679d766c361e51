#!/usr/bin/env bash
# The library index names songs none of which exist any more (renamed since the last run)
# while the folder holds songs: the start still ends with a song playing, the one the walk
# behind the index brings.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup
rig_make_tone "$MUSIC/a.mp3" 440 30
rig_make_tone "$MUSIC/b.mp3" 550 30
prog_options Yes
prog_start
wait_sound "$PROG_T0" 10 >/dev/null || fail "no sound at the first start"
wait_for 10 test -s "$PROG/library" || fail "no library index was written"
kill -TERM "$PROG_PID"
prog_wait_exit 5 || fail "the program did not end on SIGTERM"

mv "$MUSIC/a.mp3" "$MUSIC/renamed a.mp3"
mv "$MUSIC/b.mp3" "$MUSIC/renamed b.mp3"
prog_start
read -r start freq < <(wait_sound "$PROG_T0" 10) ||
    fail "no sound after a start from a stale index: $(runs "$PROG_T0" | tr '\n' ';')"
[[ $freq == 440 || $freq == 550 ]] || fail "an unknown tone: $freq"
prog_alive || fail "the program ended"
kill -TERM "$PROG_PID"
prog_wait_exit 5 || fail "the program did not end on SIGTERM"
echo "PASS: the walk's song ($freq Hz) began at $start"
