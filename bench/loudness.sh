#!/usr/bin/env bash
# What levelling loudness costs, in one run, everything on one core (BENCH_CORE, default 1):
#   1. the measure's speed: loudness_bench measuring songs of 4 minutes of music-like sound
#      (MP3, FLAC, Opus), songs per second and times real time on one core;
#   2. the cost of playing with the window hidden through the rig's PulseAudio server (no
#      recorder): LevelLoudness=No, Yes while a folder of BENCH_SONGS songs is being measured
#      in the background, Yes once every song is measured (a loudness file that holds them
#      all), and `mpg123 -o pulse` on the same song, BENCH_SECONDS each, BENCH_ROUNDS rounds;
#   3. start to first sound with an index of 10,000 songs (warm cache), median of BENCH_STARTS
#      starts: LevelLoudness=No, and Yes with a loudness file of all 10,000.
# Then the time a folder of 10,000 such songs takes to be measured while playing, from the
# rate of 1. and the folder's share of a core (the measure's own pace).
#
# Usage: bench/loudness.sh [BUILD_DIR]; BENCH_SECONDS (30), BENCH_ROUNDS (2), BENCH_STARTS
# (5), BENCH_SONGS (200), BENCH_CORE (1).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
seconds=${BENCH_SECONDS:-30}
rounds=${BENCH_ROUNDS:-2}
starts=${BENCH_STARTS:-5}
songs=${BENCH_SONGS:-200}
core=${BENCH_CORE:-1}
for tool in bench/loudness_bench bench/first_sound bench/write_library_index; do
    [[ -x $build/$tool ]] || { echo "build $tool first (ninja -C $build $(basename $tool))" >&2; exit 2; }
done
export KESTRUNE_BIN=$build/kestrune/kestrune TONE_PROBE=$build/tests/tone_probe KESTRUNE_SOURCE=$top
source "$top/tests/e2e/program_lib.sh"
prog_setup
rig__end "$RIG_REC_PID" INT # nothing listens, as on a desktop
RIG_REC_PID=""
pin() { taskset -c "$core" "$@"; }

# Ten songs of 4 minutes (a chord over pink noise, each its own pitch).
length=240
mkdir -p "$RIG_DIR/songs"
for i in $(seq 0 9); do
    sox -q -n -r 44100 -c 2 -b 16 "$RIG_DIR/songs/s$i.wav" synth "$length" pinknoise vol 0.2 \
        synth "$length" sine mix $((200 + 10 * i)) sine mix 330 sine mix 440 vol 0.$((3 + i % 6))
    lame --quiet -V 2 "$RIG_DIR/songs/s$i.wav" "$RIG_DIR/songs/s$i.mp3"
done
flac -s -f -o "$RIG_DIR/songs/s0.flac" "$RIG_DIR/songs/s0.wav"
opusenc --quiet --bitrate 128 "$RIG_DIR/songs/s0.wav" "$RIG_DIR/songs/s0.opus"

echo "== 1. measuring speed, one core (core $core)"
for f in mp3 flac opus; do
    files=("$RIG_DIR/songs/s0.$f" "$RIG_DIR/songs/s0.$f" "$RIG_DIR/songs/s0.$f")
    [[ $f == mp3 ]] && files=("$RIG_DIR"/songs/s?.mp3)
    line=$(pin "$build/bench/loudness_bench" measure "${files[@]}" | tail -1)
    echo "$f: $line"
    [[ $f == mp3 ]] && mp3_rate=$(awk '{ for (i = 1; i <= NF; i++) if ($i == "songs/s,") print $(i - 1) }' <<<"$line")
done
echo -n "reference, mpg123 -t decoding one of the songs: "
{ TIMEFORMAT='%U %S'; time pin mpg123 -q -t "$RIG_DIR/songs/s0.mp3" >/dev/null 2>&1; } 2>&1 |
    awk -v l=$length '{ printf "%.3f s CPU, %.0f x real time\n", $1 + $2, l / ($1 + $2) }'

# The folder: hard links to the ten songs under names of their own (each is a song to measure).
mkdir -p "$MUSIC"
for n in $(seq -w 1 "$songs"); do ln "$RIG_DIR/songs/s$((10#$n % 10)).mp3" "$MUSIC/song $n.mp3"; done
# folder NAME LEVEL: a program folder of its own playing MUSIC, LevelLoudness=LEVEL.
folder() {
    prog_folder "$RIG_DIR/prog-$1"
    printf '[Options]\r\n\r\nmp3dir=%s\r\next=mp3\r\nskin=%s\r\nIncSubFold=No\r\nNotRepeatSongs=Yes\r\nRunOnStartUp=No\r\nAssociateWithFiles=No\r\nLevelLoudness=%s\r\n' \
        "$MUSIC" "$RIG_DIR/prog-$1/skin_default.jpg" "$2" >"$RIG_DIR/prog-$1/options.ini"
}
folder off No
folder measuring Yes
folder measured Yes
pin "$build/bench/loudness_bench" store "$RIG_DIR/prog-measured/loudness" "$MUSIC"/*.mp3 >/dev/null

cpu_ns() { { cat /proc/"$1"/task/*/schedstat 2>/dev/null || true; } | awk '{ t += $1 } END { printf "%d", t }'; }
# play NAME COMMAND...: plays for 5 s to settle, then `seconds`; "NAME percent" into results.
play() {
    local name=$1 pid c0 t0 c1 t1
    shift
    taskset -c "$core" "$@" >>"$PROGRAM_LOG" 2>&1 &
    pid=$!
    sleep 5
    c0=$(cpu_ns "$pid") t0=${EPOCHREALTIME/./}
    sleep "$seconds"
    c1=$(cpu_ns "$pid") t1=${EPOCHREALTIME/./}
    kill -0 "$pid" 2>/dev/null || fail "$name ended before its measure did: $(tail -5 "$PROGRAM_LOG")"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    awk -v n="$name" -v c=$((c1 - c0)) -v t=$((t1 - t0)) 'BEGIN { printf "%s %.3f\n", n, c / 10 / t }' |
        tee -a "$RIG_DIR/results"
    sleep 1
}
echo "== 2. playing hidden, % of one core over $seconds s"
: >"$RIG_DIR/results"
for ((r = 0; r < rounds; r++)); do
    play off "$RIG_DIR/prog-off/kestrune"
    rm -f "$RIG_DIR/prog-measuring/loudness" # a first start: nothing measured yet
    play measuring "$RIG_DIR/prog-measuring/kestrune"
    play measured "$RIG_DIR/prog-measured/kestrune"
    play mpg123 mpg123 -q -o pulse "$RIG_DIR/songs/s1.mp3"
done
awk '{ s[$1] += $2; n[$1]++ }
END {
    m = s["mpg123"] / n["mpg123"]
    split("off measuring measured mpg123", order)
    for (i = 1; i <= 4; i++)
        printf "%-10s %.3f%% of one core, %.2fx mpg123\n", order[i], s[order[i]] / n[order[i]], s[order[i]] / n[order[i]] / m
}' "$RIG_DIR/results"

echo "== 3. start to first sound, 10,000 songs, median of $starts"
rm -rf "$MUSIC"
mkdir -p "$MUSIC/d00"
for i in $(seq -w 0 99); do ln "$RIG_DIR/songs/s$((10#$i % 10)).mp3" "$MUSIC/d00/song $i.mp3"; done
for d in $(seq -w 1 99); do cp -al "$MUSIC/d00" "$MUSIC/d$d"; done
for name in off measured; do
    sed -i 's/^IncSubFold=No/IncSubFold=Yes/' "$RIG_DIR/prog-$name/options.ini"
done
pin "$build/bench/loudness_bench" store "$RIG_DIR/prog-measured/loudness" "$MUSIC"/*/*.mp3
echo "loudness file: $(stat -c %s "$RIG_DIR/prog-measured/loudness") bytes"
# The songs are hard links to ten files, which a walk of the folder counts as ten songs: each
# start is given an index of every name, as a walk of 10,000 files of their own would write.
for name in off measured; do
    find "$MUSIC" -name '*.mp3' |
        "$build/bench/write_library_index" "$RIG_DIR/prog-$name/options.ini" "$MUSIC" mp3 Yes
    mv "$RIG_DIR/prog-$name/library" "$RIG_DIR/index-$name"
done
one_start() {
    cp "$RIG_DIR/index-$1" "$RIG_DIR/prog-$1/library"
    pin "$build/bench/first_sound" --device rig_sink.monitor -- "$RIG_DIR/prog-$1/kestrune" 2>>"$PROGRAM_LOG" ||
        fail "no sound"
}
for name in off measured; do
    one_start "$name" >/dev/null # warms the cache
    delays=()
    for ((i = 0; i < starts; i++)); do delays+=("$(one_start "$name")"); done
    echo "$name: $(printf '%s\n' "${delays[@]}" | sort -n | tr '\n' ' ')-> median $(printf '%s\n' "${delays[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }') ms"
done

share=$(grep -o 'folderShare = [0-9.]*' "$top/player/library/background_measure.h" | awk '{ print $3 }')
awk -v r="$mp3_rate" -v s="$share" 'BEGIN {
    h = 10000 / r / s / 3600
    printf "== 10,000 songs of 4 minutes (MP3): %.0f s of one core; at the folder pace (%.2f%% of a core) %.1f hours of playing (%.1f days), estimated from the rate above\n", 10000 / r, s * 100, h, h / 24
}'
