#!/usr/bin/env bash
# Latencies read from the recording of the rig's null sink: from the open-and-play command to
# the first sound, from the pause (and stop) command to silence, and from a volume command (to
# level 50 and back to 100) to the new level. Times in the recording
# map to the clock through RIG_REC_T0, which rig.sh finds from the recording's growth. The
# null sink renders a whole block (10 ms in the rig) at the moment the block starts to play,
# so the recording can run up to one block ahead of the clock: figures may read up to 10 ms
# low (small negative values show it); add 10 ms for a safe bound. The last line is the
# ratio of the worst pause or volume latency, plus that block, to their 20 ms target.
set -euo pipefail
source "$(dirname "$0")/engine_common.sh"
source "$top/scripts/rig.sh"
rig_start --audio-only
rounds=${BENCH_ROUNDS:-6}

rig_make_tone "$RIG_DIR/a.mp3" 440 10
{
    for ((i = 0; i < rounds; i++)); do
        echo "open $RIG_DIR/a.mp3"; echo play; echo "sleep 0.6"; echo "volume -1 50 -1"
        echo "sleep 0.3"; echo "volume -1 100 -1"; echo "sleep 0.3"; echo pause; echo "sleep 0.4"
        echo play; echo "sleep 0.5"; echo stop; echo "sleep 0.4"
    done
} | "$driver" --output pulse >"$RIG_DIR/log"
sleep 0.3
rig_pulse_kill
"$sound_edges" "$RIG_REC" >"$RIG_DIR/edges"
"$level_probe" "$RIG_REC" 2 >"$RIG_DIR/levels"

# For each command, the first edge of the right kind after it (on for open, off for pause and
# stop), in milliseconds.
awk -v t0="$RIG_REC_T0" '
    FNR == NR { kind[NR] = $1; at[NR] = $2 + t0; n = NR; next }
    / cmd / {
        what = $3
        if (what == "open") { want = "on"; label = "open+play -> sound" }
        else if (what == "pause") { want = "off"; label = "pause -> silence" }
        else if (what == "stop") { want = "off"; label = "stop -> silence" }
        else next
        for (i = 1; i <= n; i++) if (kind[i] == want && at[i] > $1 - 0.05) { printf "%s %.1f\n", label, (at[i] - $1) * 1000; break }
    }' "$RIG_DIR/edges" "$RIG_DIR/log" >"$RIG_DIR/latencies"

# A volume step is heard when the tone's peak (16384 at level 100, 2048 at level 50) crosses
# the middle, 9000, after the command.
awk -v t0="$RIG_REC_T0" '
    FNR == NR { at[NR] = $1 + t0; peak[NR] = $2; n = NR; next }
    / cmd volume / {
        down = $5 == 50
        for (i = 1; i <= n; i++) if (at[i] > $1 - 0.05 && (down ? peak[i] < 9000 : peak[i] > 9000)) {
            printf "volume %s -> new level %.1f\n", down ? "100 to 50" : "50 to 100", (at[i] - $1) * 1000; break }
    }' "$RIG_DIR/levels" "$RIG_DIR/log" >>"$RIG_DIR/latencies"

for label in "open+play -> sound" "pause -> silence" "stop -> silence" \
    "volume 100 to 50 -> new level" "volume 50 to 100 -> new level"; do
    grep -F "$label" "$RIG_DIR/latencies" | awk '{ print $NF }' | sort -n | awk -v l="$label" '
        { v[NR] = $1 } END { printf "%s: median %.1f ms, worst %.1f ms over %d\n", l, v[int((NR + 1) / 2)], v[NR], NR }'
done
grep -e "pause -> silence" -e "-> new level" "$RIG_DIR/latencies" | awk 'NR == 1 || $NF > w { w = $NF } END {
    printf "ratio (worst pause or volume latency + 10 ms block) / 20 ms target: %.3f\n", (w + 10) / 20 }'
