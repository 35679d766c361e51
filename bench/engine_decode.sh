#!/usr/bin/env bash
# Decoding cost: a 1-hour 128 kbit/s MP3 decoded by the engine into the unpaced null output,
# against `mpg123 -q -t` on the same file, CPU seconds (user + system), best of BENCH_RUNS
# (default 3) runs each, alternating. Also the cost of finding the exact length of a 1-hour
# file without a length header (the engine scans it). The last line is the ratio.
set -euo pipefail
source "$(dirname "$0")/engine_common.sh"
runs=${BENCH_RUNS:-3}

hour=$data/hour.mp3
if [[ ! -f $hour ]]; then
    echo "making a 1-hour MP3 (a minute or two) ..."
    sox -R -q -n -r 44100 -c 2 -b 16 -t wav - synth 3600 pinknoise sine 440 vol 0.4 |
        lame --quiet -b 128 - "$hour.tmp"
    mv "$hour.tmp" "$hour"
fi
# The same audio without its first frame, lame's Info header: nothing tells the length then.
headerless=$data/hour-noheader.mp3
if [[ ! -f $headerless ]]; then
    second=$(head -c 4096 "$hour" | LC_ALL=C grep -obUaP '\xff\xfb' | awk -F: '$1 > 100 { print $1; exit }')
    tail -c +$((second + 1)) "$hour" >"$headerless"
fi

best_engine="" best_mpg123=""
for ((i = 0; i < runs; i++)); do
    u=$(printf 'open %s\nplay\nwait state=3 3600\n' "$hour" |
        "$run_usage" "$driver" --output null-fast 2>&1 >/dev/null | grep '^usage')
    c=$(cpu_of "$u")
    echo "engine run $((i + 1)): $c s CPU ($u)"
    if [[ -z $best_engine ]] || awk -v a="$c" -v b="$best_engine" 'BEGIN { exit !(a < b) }'; then best_engine=$c; fi
    u=$("$run_usage" mpg123 -q -t "$hour" 2>&1 >/dev/null | grep '^usage')
    c=$(cpu_of "$u")
    echo "mpg123 run $((i + 1)): $c s CPU ($u)"
    if [[ -z $best_mpg123 ]] || awk -v a="$c" -v b="$best_mpg123" 'BEGIN { exit !(a < b) }'; then best_mpg123=$c; fi
done

# Open to duration report: with the Info header, and without it (a scan of the whole file).
open_ms() {
    printf 'open %s\nwait duration 600\n' "$1" | "$driver" --output null-fast |
        awk '/cmd open/ { t = $1 } / duration / && !d { d = $0; printf "%.1f ms (%s s)\n", ($1 - t) * 1000, $NF }'
}
echo "open to duration, 1-hour file with its header: $(open_ms "$hour")"
echo "open to duration, 1-hour file without a header (scanned): $(open_ms "$headerless")"
echo "decode of 1 hour: engine $best_engine s CPU, mpg123 $best_mpg123 s CPU (best of $runs)"
awk -v a="$best_engine" -v b="$best_mpg123" 'BEGIN { printf "ratio engine/mpg123 CPU: %.3f (target <= 1.05)\n", a / b }'
