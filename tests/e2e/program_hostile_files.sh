#!/usr/bin/env bash
# The files beside options.ini as someone may have left them, with the real program: an index
# whose entries leave the song folder, a state file that is a link to a device node, and what
# a run under umask 000 writes. What plays is heard in the recording; what happened to the
# files is looked at on disk.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
[[ -x ${WRITE_INDEX:-} ]] || fail "WRITE_INDEX (bench/write_library_index) is not set"
prog_setup
rig_make_tone "$MUSIC/a.mp3" 440 20
mkdir -p "$RIG_DIR/outside"
rig_make_tone "$RIG_DIR/outside/secret.mp3" 900 20
prog_options Yes Yes

# An index of twenty entries that leave the folder and the one song within it: only that one
# may be drawn (and played) while the folder is walked again.
{
    for _ in $(seq 20); do echo "$MUSIC/../outside/secret.mp3"; done
    echo "$MUSIC/../../../../../../../../etc/passwd"
    echo "$MUSIC/a.mp3"
} | "$WRITE_INDEX" "$PROG/options.ini" "$MUSIC" mp3 Yes
[[ -s $PROG/library ]] || fail "no index was written"
# The state file is a link to a device node (a copy of /dev/null's, so that a fault harms
# nothing else).
mknod "$RIG_DIR/node" c 1 3
ln -s "$RIG_DIR/node" "$PROG/state"

prog_start
first=$(wait_sound "$PROG_T0" 15) || fail "no sound: $(cat "$PROGRAM_LOG")"
[[ ${first#* } == 440 ]] || fail "the first song heard was $first, not the song within the folder"
sleep 1
kill -TERM "$PROG_PID"
prog_wait_exit 5 || fail "no end on SIGTERM"
heard=$(runs "$PROG_T0" | awk '$3 != 0 { print $3 }' | sort -u | tr '\n' ' ')
[[ $heard == "440 " ]] || fail "heard $heard"
[[ -c $RIG_DIR/node && -L $PROG/state ]] ||
    fail "the link or the device node was replaced: $(ls -l "$RIG_DIR/node" "$PROG/state")"
grep -q "cannot save the player's state: $PROG/state is a link to $RIG_DIR/node" "$PROGRAM_LOG" ||
    fail "no word of the refused write: $(cat "$PROGRAM_LOG")"

# Under umask 000 the state and the index the program writes are private all the same.
rm -f "$PROG/state" "$PROG/library"
t=$(rig_now)
(umask 000 && prog_start && echo "$PROG_PID" >"$RIG_DIR/pid")
PROG_PID=$(cat "$RIG_DIR/pid")
wait_sound "$t" 15 >/dev/null || fail "no sound under umask 000"
wait_for 15 test -s "$PROG/library" || fail "no index was written"
kill -TERM "$PROG_PID"
wait_for 5 bash -c "! kill -0 $PROG_PID 2>/dev/null" || fail "no end on SIGTERM"
modes=$(stat -c '%n %a' "$PROG/state" "$PROG/library")
[[ $(stat -c %a "$PROG/state") == 600 && $(stat -c %a "$PROG/library") == 600 ]] ||
    fail "under umask 000: $modes"
echo "PASS: only the song within the folder was played; the link to a device node was left; $modes"
