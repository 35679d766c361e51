#!/usr/bin/env bash
# Decoding cost of the FFmpeg input module: a 1-hour AAC .m4a and a 1-hour ALAC .m4a decoded by
# the engine into the unpaced null output, against `ffmpeg -i FILE -f null -` (the same
# libraries, decoding to 16-bit samples), CPU seconds (user + system), best of BENCH_RUNS
# (default 3) runs each, alternating. Also the open of each (the module's load included in the
# first). The last lines are the ratios.
set -euo pipefail
source "$(dirname "$0")/engine_common.sh"
runs=${BENCH_RUNS:-3}

hour_aac=$data/hour-aac.m4a
hour_alac=$data/hour-alac.m4a
if [[ ! -f $hour_aac || ! -f $hour_alac ]]; then
    echo "making a 1-hour AAC and ALAC file (a few minutes) ..."
    sox -R -q -n -r 44100 -c 2 -b 16 "$data/hour44.wav" synth 3600 pinknoise sine 440 vol 0.4
    ffmpeg -v error -y -i "$data/hour44.wav" -c:a aac -b:a 192k -f mp4 "$hour_aac.tmp"
    mv "$hour_aac.tmp" "$hour_aac"
    ffmpeg -v error -y -i "$data/hour44.wav" -c:a alac -f mp4 "$hour_alac.tmp"
    mv "$hour_alac.tmp" "$hour_alac"
    rm -f "$data/hour44.wav"
fi

open_ms() {
    printf 'open %s\nwait duration 600\n' "$1" | "$driver" --output null-fast |
        awk '/cmd open/ { t = $1 } / duration / && !d { d = $0; printf "%.1f ms (%s s)\n", ($1 - t) * 1000, $NF }'
}
echo "open to duration, 1-hour AAC (the module loaded first): $(open_ms "$hour_aac")"
echo "open to duration, 1-hour ALAC (the module loaded first): $(open_ms "$hour_alac")"

best_engine_aac=$(best_of "engine AAC" engine "$hour_aac")
best_ffmpeg_aac=$(best_of "ffmpeg AAC" ffmpeg -v error -nostdin -i "$hour_aac" -f null -)
best_engine_alac=$(best_of "engine ALAC" engine "$hour_alac")
best_ffmpeg_alac=$(best_of "ffmpeg ALAC" ffmpeg -v error -nostdin -i "$hour_alac" -f null -)

echo "decode of 1 hour of AAC: engine $best_engine_aac s CPU, ffmpeg -f null $best_ffmpeg_aac s CPU (best of $runs)"
echo "decode of 1 hour of ALAC: engine $best_engine_alac s CPU, ffmpeg -f null $best_ffmpeg_alac s CPU (best of $runs)"
awk -v a="$best_engine_aac" -v b="$best_ffmpeg_aac" 'BEGIN { printf "ratio engine/ffmpeg CPU, AAC: %.3f\n", a / b }'
awk -v a="$best_engine_alac" -v b="$best_ffmpeg_alac" 'BEGIN { printf "ratio engine/ffmpeg CPU, ALAC: %.3f\n", a / b }'
