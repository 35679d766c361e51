#!/usr/bin/env bash
# The command line as a user types it. An unknown option is refused (status 2) and starts
# nothing; a second start while the first one is still slow to start waits and hands its file
# over ("--" ends the options, so "-x.mp3" is a file); with the player running, an unknown
# option and a file that does not exist are refused without disturbing the song, -h answers
# as --help does, and a file:// URI (as a file manager passes it) names the file to play.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup
rig_make_tone "$MUSIC/a.mp3" 440 6
mkdir -p "$RIG_DIR/elsewhere"
rig_make_tone "$RIG_DIR/elsewhere/-x.mp3" 1000 6
rig_make_tone "$RIG_DIR/elsewhere/uri song.mp3" 700 3
prog_options
players() { pgrep -fc "^$PROG/kestrune" || true; }

# Nothing runs yet: refused, and no player is left behind.
set +e
err=$("$PROG/kestrune" --bogus 2>&1 >/dev/null)
rc=$?
set -e
((rc == 2)) || fail "--bogus ended with status $rc"
[[ $err == "kestrune: unknown option --bogus; see kestrune --help" ]] || fail "--bogus said: $err"
[[ $(players) == 0 ]] || fail "--bogus started a player"

# A first start that takes 3 s before it can take messages, as on a slow display.
KESTRUNE_TEST_START_DELAY_MS=3000 prog_start
sleep 0.5
t=$(rig_now)
t_begin=${EPOCHREALTIME/./}
(cd "$RIG_DIR/elsewhere" && timeout 20 "$PROG/kestrune" -- -x.mp3) >>"$PROGRAM_LOG" 2>&1 ||
    fail "the second start during a slow first start failed"
took=$(((${EPOCHREALTIME/./} - t_begin) / 1000))
((took >= 2000)) || fail "the second start did not wait for the first (${took} ms)"
[[ $(players) == 1 ]] || fail "$(players) players run"
read -r s f < <(runs "$t" | awk '$3 == 1000 { print $1, $3; exit }') || true
for _ in $(seq 50); do
    [[ -n ${s:-} ]] && break
    sleep 0.1
    read -r s f < <(runs "$t" | awk '$3 == 1000 { print $1, $3; exit }') || true
done
[[ ${f:-} == 1000 ]] || fail "the handed file -x.mp3 did not play: $(runs "$t")"

# While it plays: refusals leave the song alone.
sleep 0.5
t=$(rig_now)
set +e
err=$("$PROG/kestrune" --bogus 2>&1 >/dev/null)
rc=$?
set -e
((rc == 2)) || fail "--bogus with a player running ended with status $rc"
set +e
err=$("$PROG/kestrune" "$RIG_DIR/missing.mp3" 2>&1 >/dev/null)
rc=$?
set -e
((rc == 1)) || fail "a missing file ended with status $rc"
[[ $err == "kestrune: cannot play $RIG_DIR/missing.mp3: No such file or directory" ]] ||
    fail "a missing file said: $err"
sleep 1.5
mapfile -t around < <(runs "$t" "$(add "$t" 1.5)")
[[ ${#around[@]} -eq 1 && ${around[0]##* } == 1000 ]] ||
    fail "the song changed or stopped at a refused start: ${around[*]}"
prog_alive || fail "the player ended"
[[ $(players) == 1 ]] || fail "$(players) players run"

# -h is --help: the usage on stdout, status 0.
out=$("$PROG/kestrune" -h) || fail "-h ended with status $?"
[[ $out == "$("$PROG/kestrune" --help)" && $out == Usage:* ]] || fail "-h said: $out"

# A file:// URI, percent-encoded, names the file.
t=$(rig_now)
timeout 5 "$PROG/kestrune" "file://${RIG_DIR// /%20}/elsewhere/uri%20song.mp3" >>"$PROGRAM_LOG" 2>&1 ||
    fail "the second start with a file:// URI failed"
heard_uri_song() { runs "$t" | awk '$3 == 700 { f = 1 } END { exit !f }'; }
wait_for 5 heard_uri_song ||
    fail "the file named by its URI did not play: $(runs "$t" | tr '\n' ';')"
prog_alive || fail "the player ended"
echo "PASS: --bogus refused (2), slow first start waited ${took} ms and handed -x.mp3 over, missing file refused (1), -h, a file:// URI played"
