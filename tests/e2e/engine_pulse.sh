#!/usr/bin/env bash
# The engine through a real PulseAudio server (and through ALSA's default device, which the
# pulse plugin routes to the same server): two songs in a row, a pause in the second, and the
# recording of the null sink checked with tone_probe for tones, order, lengths and silences.
# ENGINE_PROGRESS=off: the same with nothing showing the position (the program's window
# hidden), where the server takes larger blocks; the engine's wake-ups while it plays are
# bounded too.
set -euo pipefail
source "$KESTRUNE_SOURCE/scripts/rig.sh"
rig_start --audio-only

fail() { echo "FAIL: $*" >&2; echo "--- driver log" >&2; grep -v 'timecode\|position' "$RIG_DIR/log" >&2 || true; echo "--- runs" >&2; cat "$RIG_DIR/runs" >&2 || true; exit 1; }

rig_make_tone "$RIG_DIR/a.mp3" 440 2
rig_make_tone "$RIG_DIR/b.mp3" 660 1.5
progress=${ENGINE_PROGRESS:-on}
{
    echo "progress $progress"
    echo "open $RIG_DIR/a.mp3"; echo play; echo "sleep 0.4"; echo usage; echo "sleep 1.5"; echo usage
    echo "wait state=3 15"
    echo "open $RIG_DIR/b.mp3"; echo play; echo "sleep 0.5"; echo pause; echo "wait state=2 5"
    echo "sleep 0.6"; echo play; echo "wait state=3 15"; echo "sleep 0.5"
} | timeout 60 "$ENGINE_DRIVER" --output pulse >"$RIG_DIR/log" || fail "pulse driver failed"
{
    echo "open $RIG_DIR/a.mp3"; echo play; echo "wait state=3 15"; echo "sleep 0.5"
} | timeout 60 "$ENGINE_DRIVER" --output alsa >>"$RIG_DIR/log" || fail "alsa driver failed"
rig_pulse_kill
"$TONE_PROBE" "$RIG_REC" >"$RIG_DIR/runs"

# Sounding runs and the silences between them, after the silence before the first song.
mapfile -t runs < <(awk 'NR > 1 || $3 != 0 {printf "%s %.3f\n", $3, $2 - $1}' "$RIG_DIR/runs")
# The second song starts behind the first one's last moments, so less than 0.5 s of it comes
# before the pause.
expect=("440 2.0" "660 0.4" "0 0.6" "660 1.1" "0 -" "440 2.0")
((${#runs[@]} >= ${#expect[@]})) || fail "expected at least ${#expect[@]} runs, got ${#runs[@]}"
for i in "${!expect[@]}"; do
    read -r want_f want_len <<<"${expect[$i]}"
    read -r got_f got_len <<<"${runs[$i]}"
    [[ $got_f == "$want_f" ]] || fail "run $i: tone $got_f, expected $want_f"
    if [[ $want_len != - ]]; then
        awk -v a="$got_len" -v b="$want_len" 'BEGIN { d = a - b; exit !(d < 0.12 && d > -0.12) }' ||
            fail "run $i ($got_f Hz): $got_len s, expected $want_len s"
    fi
done
# Nothing lost or played twice across the pause: the two parts of the second song add up.
awk -v a="${runs[1]#* }" -v b="${runs[3]#* }" 'BEGIN { d = a + b - 1.5; exit !(d < 0.06 && d > -0.06) }' ||
    fail "the second song's parts add up to ${runs[1]#* } + ${runs[3]#* } s, not 1.5 s"
grep -q 'state serial=2 3' "$RIG_DIR/log" || fail "no end of the second song"
# Voluntary context switches of the whole driver over 1.5 s of the first song.
wakeups=$(awk '$2 == "usage" { n[++i] = $5 } END { print n[2] - n[1] }' "$RIG_DIR/log")
if [[ $progress == off ]]; then
    ((wakeups <= 9)) || fail "$wakeups wake-ups in 1.5 s of playing with nothing shown"
fi
echo "PASS ($wakeups wake-ups in 1.5 s): $(tr '\n' ';' <"$RIG_DIR/runs")"
