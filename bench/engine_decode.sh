#!/usr/bin/env bash
# Decoding cost: a 1-hour 128 kbit/s MP3 decoded by the engine into the unpaced null output,
# against `mpg123 -q -t` on the same file, CPU seconds (user + system), best of BENCH_RUNS
# (default 3) runs each, alternating. Also the cost of finding the exact length of a 1-hour
# file without a length header (the engine scans it). Then the same hour as FLAC against
# `flac -d` and as Opus against `opusdec`, each writing to /dev/null through its standard
# output. The last lines are the ratios.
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

hour_flac=$data/hour.flac
hour_opus=$data/hour.opus
if [[ ! -f $hour_flac || ! -f $hour_opus ]]; then
    echo "making a 1-hour FLAC and Opus file (a few minutes) ..."
    sox -R -q -n -r 48000 -c 2 -b 16 "$data/hour.wav" synth 3600 pinknoise sine 440 vol 0.4
    flac -s -f -o "$hour_flac.tmp" "$data/hour.wav" && mv "$hour_flac.tmp" "$hour_flac"
    opusenc --quiet "$data/hour.wav" "$hour_opus.tmp" && mv "$hour_opus.tmp" "$hour_opus"
    rm -f "$data/hour.wav"
fi
best_engine_flac=$(best_of "engine FLAC" engine "$hour_flac")
# Both write to their standard output, which best_of sends to /dev/null: given /dev/null as its
# output file, flac gives it the input's mode and times (a run as root left it writable by root
# alone).
best_flac=$(best_of "flac -d" flac -d -s -c "$hour_flac")
best_engine_opus=$(best_of "engine Opus" engine "$hour_opus")
best_opusdec=$(best_of "opusdec" opusdec --quiet "$hour_opus" -)

echo "decode of 1 hour: engine $best_engine s CPU, mpg123 $best_mpg123 s CPU (best of $runs)"
echo "decode of 1 hour of FLAC: engine $best_engine_flac s CPU, flac -d $best_flac s CPU (best of $runs)"
echo "decode of 1 hour of Opus: engine $best_engine_opus s CPU, opusdec $best_opusdec s CPU (best of $runs)"
awk -v a="$best_engine" -v b="$best_mpg123" 'BEGIN { printf "ratio engine/mpg123 CPU: %.3f (target <= 1.05)\n", a / b }'
awk -v a="$best_engine_flac" -v b="$best_flac" 'BEGIN { printf "ratio engine/flac -d CPU: %.3f (target <= 1.05)\n", a / b }'
awk -v a="$best_engine_opus" -v b="$best_opusdec" 'BEGIN { printf "ratio engine/opusdec CPU: %.3f (target <= 1.05)\n", a / b }'
