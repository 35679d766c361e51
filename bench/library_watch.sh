#!/usr/bin/env bash
# What following the song folder costs, on the rig's desktop: a library of FOLDERS folders of
# one song each (hard links to one tone), subfolders included.
#   - memory per watched folder: the kernel's inotify marks (/proc/slabinfo, needs root) and
#     the program's resident size, against BASE_BUILD (a build that does not watch) when given;
#   - the time from a song copied into a new subfolder to the index naming it (the index is
#     written once the change has been taken in), RUNS times.
# Usage: bench/library_watch.sh [BUILD_DIR] [FOLDERS] [RUNS] [BASE_BUILD]; BENCH_CORE runs the
# program on that core alone.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
folders=${2:-10000}
count=${3:-5}
base=${4:-}
export KESTRUNE_BIN=$build/kestrune/kestrune TONE_PROBE=$top/build/tests/tone_probe KESTRUNE_SOURCE=$top
source "$top/tests/e2e/program_lib.sh"
prog_setup
rig_make_tone "$RIG_DIR/tone.mp3" 440 600
rig_make_tone "$RIG_DIR/new.mp3" 880 5
for ((d = 0; d < folders; d++)); do
    mkdir "$MUSIC/f$d"
    ln "$RIG_DIR/tone.mp3" "$MUSIC/f$d/song.mp3"
done
prog_options Yes Yes
marks() { awk '$1 == "inotify_inode_mark" { print $2 * $4 }' /proc/slabinfo; }
rss_kb() { awk '/VmRSS/ { print $2 }' "/proc/$PROG_PID/status"; }

# start_settled: the program started, playing, its walk and watches done.
start_settled() {
    rm -f "$PROG/library"
    prog_start
    wait_sound "$PROG_T0" 60 >/dev/null || fail "no sound"
    wait_for 60 test -s "$PROG/library" || fail "no index written"
    sleep 2
}

if [[ -n $base ]]; then
    saved=$PROG
    KESTRUNE_BIN=$base/kestrune/kestrune prog_folder "$RIG_DIR/base" # sets PROG
    prog_options Yes Yes
    start_settled
    base_rss=$(rss_kb)
    stop_program
    PROG=$saved
fi
before=$(marks)
start_settled
after=$(marks)
rss=$(rss_kb)
echo "$folders folders: kernel inotify marks $(((after - before) / folders)) bytes a folder;" \
    "resident size $((rss / 1024)) MB"
if [[ -n $base ]]; then
    echo "  the base build: $((base_rss / 1024)) MB; $(((rss - base_rss) * 1024 / folders)) bytes a folder more"
fi

times=()
for ((i = 0; i < count; i++)); do
    mkdir "$MUSIC/copied$i"
    t0=${EPOCHREALTIME/./}
    cp "$RIG_DIR/new.mp3" "$MUSIC/copied$i/new$i.mp3"
    until grep -qa "copied$i/new$i.mp3" "$PROG/library"; do
        ((${EPOCHREALTIME/./} - t0 < 30000000)) || fail "the copy did not join"
        sleep 0.005
    done
    times+=($(((${EPOCHREALTIME/./} - t0) / 1000)))
    sleep 1
done
stop_program
echo "copy to joined (ms): ${times[*]}"
