#!/usr/bin/env bash
# Formats at the edge of what the sound server takes, through a real PulseAudio server: a WAV
# whose header claims 4,294,967,295 Hz is a bad song (an input error with its reason, never an
# output error) and the next song plays; a FLAC of 7 channels (past the server's default
# layouts) plays to its end and is heard.
set -euo pipefail
source "$KESTRUNE_SOURCE/scripts/rig.sh"
rig_start --audio-only

fail() { echo "FAIL: $*" >&2; echo "--- driver log" >&2; grep -v 'timecode\|position' "$RIG_DIR/log" >&2 || true; echo "--- runs" >&2; cat "$RIG_DIR/runs" >&2 || true; exit 1; }

sox -R -q -n -r 44100 -c 2 -b 16 "$RIG_DIR/huge_rate.wav" synth 1 sine 440 vol 0.5
# The rate field of the format chunk (12 bytes into it), all ones.
at=$(grep -boa 'fmt ' "$RIG_DIR/huge_rate.wav" | head -1 | cut -d: -f1)
printf '\xff\xff\xff\xff' | dd of="$RIG_DIR/huge_rate.wav" bs=1 seek=$((at + 8 + 4)) conv=notrunc status=none
sox -R -q -n -r 44100 -c 7 -b 16 "$RIG_DIR/seven.wav" synth 1.5 sine 660 vol 0.5
flac -s -f --channel-map=none -o "$RIG_DIR/seven.flac" "$RIG_DIR/seven.wav"
rig_make_tone "$RIG_DIR/good.mp3" 440 1

{
    echo "open $RIG_DIR/huge_rate.wav"; echo play; echo "wait input-error 10"; echo "sleep 0.3"
    echo "open $RIG_DIR/good.mp3"; echo play; echo "wait state=3 15"; echo "sleep 0.5"
    echo "open $RIG_DIR/seven.flac"; echo play; echo "wait state=3 15"; echo "sleep 0.5"
} | timeout 60 "$ENGINE_DRIVER" --output pulse >"$RIG_DIR/log" || fail "driver failed"
rig_pulse_kill
"$TONE_PROBE" "$RIG_REC" >"$RIG_DIR/runs"

grep -q 'input-error.*huge_rate.wav.*4294967295 Hz' "$RIG_DIR/log" || fail "no input error with the rate"
grep -q 'output-error' "$RIG_DIR/log" && fail "an output error"
grep -q 'state serial=3 3' "$RIG_DIR/log" || fail "the 7-channel song did not end"
mapfile -t runs < <(awk '$3 != 0 {printf "%s %.3f\n", $3, $2 - $1}' "$RIG_DIR/runs")
expect=("440 1.0" "660 1.5")
((${#runs[@]} == ${#expect[@]})) || fail "expected ${#expect[@]} tones, got ${#runs[@]}"
for i in "${!expect[@]}"; do
    read -r want_f want_len <<<"${expect[$i]}"
    read -r got_f got_len <<<"${runs[$i]}"
    [[ $got_f == "$want_f" ]] || fail "tone $i: $got_f Hz, expected $want_f"
    awk -v a="$got_len" -v b="$want_len" 'BEGIN { d = a - b; exit !(d < 0.12 && d > -0.12) }' ||
        fail "tone $i ($got_f Hz): $got_len s, expected $want_len s"
done
echo "PASS: $(tr '\n' ';' <"$RIG_DIR/runs")"
