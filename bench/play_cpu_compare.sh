#!/usr/bin/env bash
# What playing costs, for two builds of the program in the same run: each plays the same song
# through PulseAudio with its window hidden, in turns (A B A B ...), and its CPU share over each
# turn is measured. Prints each turn and the mean of each build; the last line is B's mean less
# A's, in percent of one core.
#
#   bench/play_cpu_compare.sh PROGRAM_A PROGRAM_B [ROUNDS]    (KESTRUNE_BENCH_SECONDS: 30)
#
# Each program is the binary of a program folder (Readme.txt and skin_default.jpg beside it).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
program_a=$(realpath "$1")
program_b=$(realpath "$2")
rounds=${3:-3}
seconds=${KESTRUNE_BENCH_SECONDS:-30}
source "$top/scripts/rig.sh"
rig_start

music=$HOME/music
mkdir -p "$music"
sox -q -n -r 44100 -c 2 -b 16 "$RIG_DIR/tone.wav" synth $((seconds + 30)) sine 440 vol 0.5
lame --quiet -b 128 --tt "Bench" --ta "Bench" "$RIG_DIR/tone.wav" "$music/tone.mp3"
ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }

app=""
trap '[[ -n $app ]] && { kill $app 2>/dev/null; wait $app 2>/dev/null; }; rig_stop' EXIT
run_one() { # NAME PROGRAM
    local folder=$RIG_DIR/prog-$1
    mkdir -p "$folder"
    cp "$2" "$folder/kestrune"
    cp "$(dirname "$2")"/*.so "$folder/" 2>/dev/null || true
    cp "$(dirname "$2")/skin_default.jpg" "$(dirname "$2")/Readme.txt" "$folder/"
    printf '[Options]\r\n\r\nmp3dir=%s\r\next=mp3\r\nskin=%s\r\nIncSubFold=No\r\nNotRepeatSongs=No\r\nRunOnStartUp=No\r\nAssociateWithFiles=No\r\n' \
        "$music" "$folder/skin_default.jpg" >"$folder/options.ini"
    "$folder/kestrune" >>"$RIG_DIR/kestrune.log" 2>&1 &
    app=$!
    rig_tray_icon_window kestrune >/dev/null
    sleep 3 # started and settled
    local a0 t0 a1 t1
    a0=$(cpu_ticks "$app") t0=${EPOCHREALTIME/./}
    sleep "$seconds"
    a1=$(cpu_ticks "$app") t1=${EPOCHREALTIME/./}
    kill "$app"
    wait "$app" 2>/dev/null || true
    app=""
    awk -v n="$1" -v a=$((a1 - a0)) -v t=$((t1 - t0)) -v hz="$ticks" 'BEGIN {
        printf "%s %.3f\n", n, a / hz / (t / 1e6) * 100 }' | tee -a "$RIG_DIR/results"
    sleep 1
}
for ((i = 0; i < rounds; i++)); do
    run_one A "$program_a"
    run_one B "$program_b"
done
awk '{ sum[$1] += $2; n[$1]++ }
END {
    a = sum["A"] / n["A"]; b = sum["B"] / n["B"]
    printf "A mean: %.3f%% of one core\nB mean: %.3f%% of one core\nB - A: %+.3f points\n", a, b, b - a
}' "$RIG_DIR/results"
