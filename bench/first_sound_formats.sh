#!/usr/bin/env bash
# What the FFmpeg input module costs a user who has none of its formats, and what the first
# song of its formats costs: on the rig's desktop, for each build given (a main build before
# the module and one with it), a folder of MP3 songs: the time from the start of the program
# to its first sound (bench/first_sound of the first build; RUNS starts each, the builds
# alternating, median) and the resident memory after 3 s of playing hidden (VmRSS, VmHWM);
# then, for each build that has the module, the same folder of AAC .m4a songs. The program runs
# on TIMING_CORE (2) alone, the rig elsewhere.
# Usage: bench/first_sound_formats.sh [RUNS] BUILD...
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-9}
shift
(($#)) || set -- "$top/build"
core=${TIMING_CORE:-2}
first_sound=$1/bench/first_sound
[[ -x $first_sound ]] || { echo "build first_sound first (ninja -C $1 bench_program)" >&2; exit 2; }
export KESTRUNE_BIN=$1/kestrune/kestrune TONE_PROBE=$1/tests/tone_probe KESTRUNE_SOURCE=$top
source "$top/tests/e2e/program_lib.sh"
prog_rig

# 100 songs of ten tones, 30 s each: MP3, and the same as AAC in .m4a.
mp3=$RIG_DIR/mp3 m4a=$RIG_DIR/m4a
mkdir -p "$mp3" "$m4a" "$RIG_DIR/tones"
for i in $(seq 0 9); do
    rig_make_tone "$RIG_DIR/tones/t$i.mp3" $((400 + 50 * i)) 30
    ffmpeg -v error -i "$RIG_DIR/tones/t$i.mp3" -c:a aac -b:a 160k "$RIG_DIR/tones/t$i.m4a"
done
for i in $(seq -w 0 99); do
    ln "$RIG_DIR/tones/t$((10#$i % 10)).mp3" "$mp3/song $i.mp3"
    ln "$RIG_DIR/tones/t$((10#$i % 10)).m4a" "$m4a/song $i.m4a"
done

# program_folder INDEX BUILD MUSIC EXT: a program folder of BUILD's program and modules, with
# an options.ini naming MUSIC; its path.
program_folder() {
    local folder=$RIG_DIR/prog$1
    mkdir -p "$folder"
    cp "$2/kestrune/kestrune" "$folder/"
    cp "$2"/kestrune/*.so "$2/kestrune/skin_default.jpg" "$2/kestrune/Readme.txt" "$folder/"
    printf '[Options]\r\n\r\nmp3dir=%s\r\next=%s\r\nskin=%s\r\nIncSubFold=Yes\r\nNotRepeatSongs=Yes\r\nRunOnStartUp=No\r\nAssociateWithFiles=No\r\n' \
        "$3" "$4" "$folder/skin_default.jpg" >"$folder/options.ini"
    echo "$folder"
}

# first_sounds FOLDER...: RUNS starts of each, alternating; the median of each, a line each.
first_sounds() {
    local -A delays=()
    local folder i
    for folder; do "$first_sound" --device rig_sink.monitor -- taskset -c "$core" "$folder/kestrune" \
        >/dev/null 2>>"$PROGRAM_LOG" || fail "no sound from $folder"; done # warms the cache
    for ((i = 0; i < count; i++)); do
        for folder; do
            delays[$folder]+="$("$first_sound" --device rig_sink.monitor -- taskset -c "$core" \
                "$folder/kestrune" 2>>"$PROGRAM_LOG") " || fail "no sound from $folder"
        done
    done
    for folder; do
        echo "$(tr ' ' '\n' <<<"${delays[$folder]}" | sed '/^$/d' | sort -n |
            awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }') (${delays[$folder]% })"
    done
}

# memory FOLDER: "VmRSS VmHWM" in kB after 3 s of playing hidden.
memory() {
    taskset -c "$core" "$1/kestrune" >>"$PROGRAM_LOG" 2>&1 &
    PROG_PID=$!
    PROG_T0=$(rig_now)
    wait_sound "$PROG_T0" 15 >/dev/null || fail "no sound from $1"
    sleep 3
    echo "$(awk '/VmRSS/ { print $2 }' "/proc/$PROG_PID/status") $(awk '/VmHWM/ { print $2 }' "/proc/$PROG_PID/status")"
    kill -TERM "$PROG_PID"
    prog_wait_exit 5 || fail "no end on SIGTERM"
}

mp3_folders=() m4a_folders=() builds=("$@")
for i in "${!builds[@]}"; do
    mp3_folders+=("$(program_folder "$i" "${builds[$i]}" "$mp3" mp3)")
    if [[ -f ${builds[$i]}/kestrune/kestrune-ffmpeg.so ]]; then
        m4a_folders+=("$(program_folder "m$i" "${builds[$i]}" "$m4a" m4a)")
    fi
done
mapfile -t mp3_medians < <(first_sounds "${mp3_folders[@]}")
for i in "${!builds[@]}"; do
    read -r rss hwm < <(memory "${mp3_folders[$i]}")
    echo "${builds[$i]}: MP3 folder: start to first sound ${mp3_medians[$i]} ms; after 3 s hidden RSS $rss kB, peak $hwm kB"
done
if ((${#m4a_folders[@]})); then
    mapfile -t m4a_medians < <(first_sounds "${m4a_folders[@]}")
    for i in "${!m4a_folders[@]}"; do
        read -r rss hwm < <(memory "${m4a_folders[$i]}")
        echo "${m4a_folders[$i]}: M4A folder: start to first sound ${m4a_medians[$i]} ms; after 3 s hidden RSS $rss kB, peak $hwm kB"
    done
fi
