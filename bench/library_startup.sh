#!/usr/bin/env bash
# Start to first sound with a large library, without and with the index of the last walk
# (the file "library" beside options.ini), on the rig's desktop, and the peak memory once the
# walk behind a start from the index has ended.
#   - a library of SONGS songs (hard links to ten 30 s tones, 1,000 to a folder);
#   - "walk": the index is deleted before each start, so the folder is walked before the first
#     song (as every start did before the index); "index": an index of every name of the
#     library (bench/write_library_index; the walk itself lists each file once, so after a walk
#     the index of a hard-linked library holds only its distinct files) is put in place before
#     each start; RUNS starts each, median, warm cache; with COLD=1 also with the page cache
#     dropped before each start (needs root; it slows everything else on the machine a while);
#   - the peak resident size (VmHWM) of a start from the index, read once the walk behind it
#     has written the index again.
# Usage: bench/library_startup.sh [BUILD_DIR] [SONGS] [RUNS]; BENCH_CORE runs the program on
# that core alone.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
songs=${2:-100000}
count=${3:-7}
[[ -x $build/bench/write_library_index ]] || { echo "build write_library_index first" >&2; exit 2; }
[[ -x $build/bench/first_sound ]] || { echo "build first_sound first (ninja -C $build bench_program)" >&2; exit 2; }
export KESTRUNE_BIN=$build/kestrune/kestrune TONE_PROBE=$build/tests/tone_probe KESTRUNE_SOURCE=$top
source "$top/tests/e2e/program_lib.sh"
prog_setup

mkdir -p "$RIG_DIR/tones"
for i in $(seq 0 9); do rig_make_tone "$RIG_DIR/tones/t$i.mp3" $((400 + 50 * i)) 30; done
# A file may have at most 65,000 links (ext4): the first 20 folders link to copies of their own.
sets=20
folders=$((songs / 1000))
for ((d = 0; d < folders && d < sets; d++)); do
    mkdir -p "$RIG_DIR/tones/$d" "$MUSIC/$(printf 'd%04d' "$d")"
    cp "$RIG_DIR"/tones/t*.mp3 "$RIG_DIR/tones/$d/"
    for i in $(seq -w 0 999); do
        ln "$RIG_DIR/tones/$d/t$((10#$i % 10)).mp3" "$MUSIC/$(printf 'd%04d' "$d")/song $i.mp3"
    done
done
for ((d = sets; d < folders; d++)); do
    cp -al "$MUSIC/$(printf 'd%04d' $((d % sets)))" "$MUSIC/$(printf 'd%04d' "$d")"
done
echo "library: $(find "$MUSIC" -name '*.mp3' | wc -l) songs"
prog_options Yes Yes
find "$MUSIC" -name '*.mp3' | "$build/bench/write_library_index" "$PROG/options.ini" "$MUSIC" mp3 Yes
mv "$PROG/library" "$RIG_DIR/index"
echo "index of every name: $(stat -c %s "$RIG_DIR/index") bytes"

one_start() {
    "$build/bench/first_sound" --timeout 60 --device rig_sink.monitor -- \
        ${BENCH_CORE:+taskset -c "$BENCH_CORE"} "$PROG/kestrune" \
        2>>"$PROGRAM_LOG" || fail "no sound"
}
drop_caches() { sync; echo 3 >/proc/sys/vm/drop_caches; }
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
# measure MODE [cold]: RUNS starts, printed with their median.
measure() {
    local mode=$1 cold=${2:-} delays=() i
    for ((i = 0; i < count; i++)); do
        if [[ $mode == walk ]]; then rm -f "$PROG/library"; else cp "$RIG_DIR/index" "$PROG/library"; fi
        [[ -n $cold ]] && drop_caches
        delays+=("$(one_start)")
    done
    echo "$mode${cold:+ (cold)}: start to first sound (ms): $(printf '%s ' "${delays[@]}")-> median $(printf '%s\n' "${delays[@]}" | median)"
}

# index_written: one start that runs until the index has been written (again).
index_written() {
    local before
    before=$(stat -c %i "$PROG/library" 2>/dev/null || echo none)
    prog_start
    wait_sound "$PROG_T0" 60 >/dev/null || fail "no sound"
    wait_for 300 bash -c "[[ -s '$PROG/library' && \$(stat -c %i '$PROG/library') != '$before' ]]" ||
        fail "the index was not written"
}

one_start >/dev/null # warms the cache
measure walk
measure index
if [[ ${COLD:-} == 1 ]]; then
    measure walk cold
    measure index cold
fi

# The peak memory of a start from the index of every name, after the walk behind it has
# replaced it.
cp "$RIG_DIR/index" "$PROG/library"
index_written
sleep 2
hwm=$(awk '/VmHWM/ { print $2 }' "/proc/$PROG_PID/status")
rss=$(awk '/VmRSS/ { print $2 }' "/proc/$PROG_PID/status")
kill -TERM "$PROG_PID"
prog_wait_exit 5 || fail "no end on SIGTERM"
echo "start from the index, walk done: peak RSS $((hwm / 1024)) MB (now $((rss / 1024)) MB); index $(stat -c %s "$PROG/library") bytes, state $(stat -c %s "$PROG/state") bytes"
