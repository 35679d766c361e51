#!/usr/bin/env bash
# What showing the main window costs: the program's CPU share over 60 s of playing with the
# window hidden, over 60 s with it shown (opened from the tray menu) and over 60 s hidden again
# (closed with its cross), on the rig's desktop with the PulseAudio null sink. Xvfb's share is
# printed too (it draws what the program sends it). The last line is the shown share less the
# mean of the hidden ones; the target is at most 1% of one core.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTRUNE_BUILD_DIR:-$top/build}
if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target kestrune >/dev/null
seconds=${KESTRUNE_BENCH_SECONDS:-60}
source "$top/scripts/rig.sh"
rig_start

prog=$RIG_DIR/prog
music=$HOME/music
mkdir -p "$prog" "$music"
cp "$build/kestrune/kestrune" "$build/kestrune/kestrune-gui.so" "$build/kestrune/skin_default.jpg" \
    "$build/kestrune/Readme.txt" "$prog/"
# Songs longer than the three measurements together, so that no song change falls into them.
length=$((3 * seconds + 60))
for f in 440 660; do
    sox -q -n -r 44100 -c 2 -b 16 "$RIG_DIR/tone.wav" synth "$length" sine "$f" vol 0.5
    lame --quiet -b 128 "$RIG_DIR/tone.wav" "$music/tone $f.mp3"
done
printf '[Options]\r\n\r\nmp3dir=%s\r\next=mp3\r\nskin=%s\r\nIncSubFold=No\r\nNotRepeatSongs=No\r\nRunOnStartUp=No\r\nAssociateWithFiles=No\r\n' \
    "$music" "$prog/skin_default.jpg" >"$prog/options.ini"

"$prog/kestrune" >"$RIG_DIR/kestrune.log" 2>&1 &
app=$!
trap 'kill $app 2>/dev/null; wait $app 2>/dev/null; rig_stop' EXIT
icon=$(rig_tray_icon_window kestrune) || {
    cat "$RIG_DIR/kestrune.log" >&2
    exit 1
}
# Nanoseconds of CPU of every thread of PID so far (the scheduler's own account: clock ticks
# are too coarse for a program that uses a few of them a minute).
cpu_ns() {
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ t += $1 } END { printf "%d", t }'
}
measure() { # NAME: the CPU share of the program and of Xvfb over the next $seconds seconds
    local a0 x0 t0 a1 x1 t1
    a0=$(cpu_ns "$app") x0=$(cpu_ns "$RIG_XVFB_PID") t0=${EPOCHREALTIME/./}
    sleep "$seconds"
    a1=$(cpu_ns "$app") x1=$(cpu_ns "$RIG_XVFB_PID") t1=${EPOCHREALTIME/./}
    awk -v n="$1" -v a=$((a1 - a0)) -v x=$((x1 - x0)) -v t=$((t1 - t0)) 'BEGIN {
        s = t / 1e6
        printf "%s: program %.3f s CPU in %.1f s = %.3f%% of one core; Xvfb %.3f%%\n",
            n, a / 1e9, s, a / 1e9 / s * 100, x / 1e9 / s * 100 }' | tee -a "$RIG_DIR/results"
}

# The main window: the visible window of the program that is 552 x 123.
main_window_shown() {
    local id
    for id in $(xdotool search --onlyvisible --class kestrune 2>/dev/null); do
        xwininfo -id "$id" | grep -q 'Width: 552' && return 0
    done
    return 1
}

sleep 3 # the song has started and settled
measure "window hidden"
xdotool mousemove --window "$icon" 11 15 click 3
sleep 0.7
xdotool key Up Up Return # "     Open     "
sleep 2
main_window_shown || {
    echo "the window did not open" >&2
    exit 1
}
measure "window shown"
# Closed with its cross (at 488,8 in the window, which is centred on the screen).
read -r sw sh < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
xdotool mousemove $(((sw - 552) / 2 + 497)) $(((sh - 123) / 2 + 17)) click 1
sleep 2
if main_window_shown; then
    echo "the window did not close" >&2
    exit 1
fi
measure "window hidden again"
awk '{ match($0, /= [0-9.]+%/); share = substr($0, RSTART + 2, RLENGTH - 3) + 0 }
     /hidden/ { h += share; n++ } /shown/ { s = share }
     END { printf "showing the window costs %.2f%% of one core (target <= 1%%)\n", s - h / n }' \
    "$RIG_DIR/results"
