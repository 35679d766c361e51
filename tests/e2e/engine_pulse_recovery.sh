#!/usr/bin/env bash
# The sound server goes away in the middle of a song: the engine reports an output error with
# a readable text and stands paused; Play while the server is down fails the same way; once
# the server is back, Play brings the sound back and the song plays to its end.
set -euo pipefail
source "$KESTRUNE_SOURCE/scripts/rig.sh"
rig_start --audio-only

log=$RIG_DIR/log
fail() { echo "FAIL: $*" >&2; echo "--- driver log" >&2; grep -v 'timecode\|position' "$log" >&2 || true; exit 1; }
# wait_log PATTERN COUNT SECONDS: until PATTERN occurs COUNT times in the log.
wait_log() {
    local i
    for ((i = 0; i < $3 * 20; i++)); do
        (($(grep -c -- "$1" "$log" || true) >= $2)) && return 0
        sleep 0.05
    done
    fail "no '$1' (x$2) within $3 s"
}

rig_make_tone "$RIG_DIR/a.mp3" 440 8
mkfifo "$RIG_DIR/commands"
"$ENGINE_DRIVER" --output pulse <"$RIG_DIR/commands" >"$log" &
driver=$!
exec 3>"$RIG_DIR/commands"

echo "open $RIG_DIR/a.mp3" >&3
echo play >&3
wait_log 'state serial=1 1' 1 10
sleep 1.5
rig_pulse_kill
wait_log 'output-error serial=1 ' 1 10
wait_log 'state serial=1 2' 1 5
text=$(grep -m1 'output-error' "$log" | cut -d' ' -f4-)
[[ -n $text ]] || fail "the output error has no text"
echo "output error: $text"

echo play >&3
wait_log 'output-error serial=1 ' 2 15

rig_pulse_start
echo play >&3
wait_log 'state serial=1 1' 2 10
wait_log 'state serial=1 3' 1 20
echo quit >&3
exec 3>&-
for ((i = 0; i < 100; i++)); do kill -0 $driver 2>/dev/null || break; sleep 0.05; done
kill -0 $driver 2>/dev/null && fail "the driver did not end"
wait $driver || fail "the driver ended with an error"
rig_pulse_kill

# The new recording holds the rest of the song: 8 s less the ~1.5 s played before the fault.
runs=$("$TONE_PROBE" "$RIG_REC")
echo "$runs"
awk '$3 == 440 { s += $2 - $1 } END { exit !(s > 5.5 && s < 7.0) }' <<<"$runs" ||
    fail "expected 5.5 to 7 s of 440 Hz after the restart"
echo PASS
