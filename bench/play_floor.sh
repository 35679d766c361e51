#!/usr/bin/env bash
# What playing costs next to the floor, side by side in one run, per format (MP3, FLAC, Opus):
#   - the decode floor: the format's own command-line decoder decoding the whole song to
#     nowhere (`mpg123 -t`, `flac -d -c`, `opusdec --no-dither --rate 48000`), CPU seconds per
#     second of sound; for Opus also FFmpeg's decoder (`ffmpeg -f null`), when installed;
#   - each build of the program playing the song with its window hidden (nothing asks for the
#     position), through the rig's PulseAudio server with no recorder attached;
#   - reference players playing the same song through the same server: mpg123 (MP3 only) and,
#     when installed, Audacious (headless);
# each for SECONDS, in alternating rounds. CPU is the scheduler's own account of every thread
# (/proc/PID/task/*/schedstat), wake-ups are voluntary context switches, of the player and of
# the sound server over the same span. Every player and decoder runs on the same one core
# (BENCH_CORE, default 10). Then start to first sound (bench/first_sound), the median of
# BENCH_STARTS starts of each player on each format.
# Prints, per format: each player's CPU in % of one core, its ratio to the floor and to mpg123
# (MP3) or Audacious, wake-ups/s of the player and the server, and the medians of the starts.
#
# Usage: bench/play_floor.sh [BUILD_DIR...] (default: build); BENCH_SECONDS (30),
# BENCH_ROUNDS (2), BENCH_STARTS (5), BENCH_FORMATS ("mp3 flac opus"), BENCH_CORE (10).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
(($#)) || set -- "$top/build"
builds=("$@")
seconds=${BENCH_SECONDS:-30}
rounds=${BENCH_ROUNDS:-2}
starts=${BENCH_STARTS:-5}
formats=${BENCH_FORMATS:-mp3 flac opus}
core=${BENCH_CORE:-10}
[[ -x $top/build/bench/first_sound ]] || { echo "build first_sound first (ninja -C build first_sound)" >&2; exit 2; }
export KESTRUNE_BIN=${builds[0]}/kestrune/kestrune TONE_PROBE=$top/build/tests/tone_probe
export KESTRUNE_SOURCE=$top
source "$top/tests/e2e/program_lib.sh"
prog_setup
rig__end "$RIG_REC_PID" INT # nothing listens, as on a desktop
RIG_REC_PID=""
results=$RIG_DIR/results
: >"$results"
pin() { taskset -c "$core" "$@"; }
have_audacious=""
command -v audacious >/dev/null && have_audacious=1

# One song of music-like sound (a chord over pink noise), long enough for every round.
length=$((seconds + 20))
sox -q -n -r 44100 -c 2 -b 16 "$RIG_DIR/song.wav" synth "$length" pinknoise vol 0.2 \
    synth "$length" sine mix 220 sine mix 330 sine mix 440 vol 0.6
# Each format's song alone in a folder of its own, the program's song folder while it plays it.
for f in $formats; do
    mkdir -p "$RIG_DIR/music-$f"
    case $f in
    mp3) lame --quiet -V 2 "$RIG_DIR/song.wav" "$RIG_DIR/music-$f/song.mp3" ;;
    flac) flac -s -f -o "$RIG_DIR/music-$f/song.flac" "$RIG_DIR/song.wav" ;;
    opus) opusenc --quiet --bitrate 128 "$RIG_DIR/song.wav" "$RIG_DIR/music-$f/song.opus" ;;
    esac
done
for i in "${!builds[@]}"; do
    KESTRUNE_BIN=${builds[$i]}/kestrune/kestrune prog_folder "$RIG_DIR/prog$i"
done
# options FOLDER FORMAT: the options of the program in FOLDER, playing FORMAT's folder
options() {
    printf '[Options]\r\n\r\nmp3dir=%s\r\next=%s\r\nskin=%s\r\nIncSubFold=No\r\nNotRepeatSongs=No\r\nRunOnStartUp=No\r\nAssociateWithFiles=No\r\n' \
        "$RIG_DIR/music-$2" "$2" "$1/skin_default.jpg" >"$1/options.ini"
    rm -f "$1/state" "$1/library"
}

cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ t += $1 } END { printf "%d", t }'; }
wakeups() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }'; }
# measure FORMAT NAME PID: "FORMAT NAME cpu_s wall_s wakeups server_wakeups" into the results
measure() {
    local c0 w0 s0 t0 c1 w1 s1 t1
    c0=$(cpu_ns "$3") w0=$(wakeups "$3") s0=$(wakeups "$RIG_PULSE_PID") t0=${EPOCHREALTIME/./}
    sleep "$seconds"
    c1=$(cpu_ns "$3") w1=$(wakeups "$3") s1=$(wakeups "$RIG_PULSE_PID") t1=${EPOCHREALTIME/./}
    kill -0 "$3" 2>/dev/null || fail "$2 ended before its measure did"
    echo "$1 $2 $(awk -v c=$((c1 - c0)) 'BEGIN { printf "%.4f", c / 1e9 }') $(awk -v t=$((t1 - t0)) 'BEGIN { printf "%.3f", t / 1e6 }') $((w1 - w0)) $((s1 - s0))" |
        tee -a "$RIG_DIR/cost" >&2
}
# floor FORMAT: "FORMAT floor cpu_s sound_s 0 0": the decoder's CPU for the whole song
floor() {
    local song=$RIG_DIR/music-$1/song.$1 out
    case $1 in
    mp3) out=$( { TIMEFORMAT='%U %S'; time pin mpg123 -q -t "$song" >/dev/null 2>&1; } 2>&1) ;;
    flac) out=$( { TIMEFORMAT='%U %S'; time pin flac -s -d -c "$song" >/dev/null 2>&1; } 2>&1) ;;
    opus) out=$( { TIMEFORMAT='%U %S'; time pin opusdec --quiet --no-dither --rate 48000 "$song" /dev/null >/dev/null 2>&1; } 2>&1) ;;
    esac
    echo "$1 floor $(awk -v u="${out% *}" -v s="${out#* }" 'BEGIN { printf "%.4f", u + s }') $length 0 0" |
        tee -a "$RIG_DIR/cost" >&2
    # Opus: FFmpeg's own decoder too (Audacious decodes Opus with it), when installed.
    if [[ $1 == opus ]] && command -v ffmpeg >/dev/null; then
        out=$( { TIMEFORMAT='%U %S'; time pin ffmpeg -nostdin -v quiet -threads 1 -i "$song" -f null - >/dev/null 2>&1; } 2>&1)
        echo "$1 ffmpeg-dec $(awk -v u="${out% *}" -v s="${out#* }" 'BEGIN { printf "%.4f", u + s }') $length 0 0" |
            tee -a "$RIG_DIR/cost" >&2
    fi
}
player() { # FORMAT NAME COMMAND...: plays, settles, measures, ends
    local f=$1 name=$2 pid
    shift 2
    taskset -c "$core" "$@" >>"$PROGRAM_LOG" 2>&1 &
    pid=$!
    sleep 3
    measure "$f" "$name" "$pid"
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    sleep 1
}

: >"$RIG_DIR/cost"
for ((r = 1; r <= rounds; r++)); do
    for f in $formats; do
        song=$RIG_DIR/music-$f/song.$f
        echo "round $r, $f" >&2
        floor "$f"
        for i in "${!builds[@]}"; do
            options "$RIG_DIR/prog$i" "$f"
            player "$f" "kestrune$i" "$RIG_DIR/prog$i/kestrune"
        done
        [[ $f == mp3 ]] && player "$f" mpg123 mpg123 -q -o pulse "$song"
        [[ -n $have_audacious ]] && player "$f" audacious audacious -H -q "$song"
    done
done

echo "--- playing hidden, $seconds s x $rounds rounds, on core $core" | tee -a "$results"
awk '
    { cpu[$1, $2] += $3; wall[$1, $2] += $4; wake[$1, $2] += $5; server[$1, $2] += $6
      if (!(($1, $2) in seen)) { seen[$1, $2] = 1; order[++n] = $1 SUBSEP $2 } }
    END {
        for (i = 1; i <= n; i++) {
            split(order[i], k, SUBSEP); f = k[1]; p = k[2]
            share = cpu[f, p] / wall[f, p]
            fl = cpu[f, "floor"] / wall[f, "floor"]
            if (p == "floor") {
                printf "%-5s %-10s %.3f%% of one core (decoding alone)\n", f, p, share * 100
                continue
            }
            line = sprintf("%-5s %-10s %.3f%% of one core, %.2fx floor", f, p, share * 100, share / fl)
            if ((f, "mpg123") in cpu && p != "mpg123")
                line = line sprintf(", %.2fx mpg123", share / (cpu[f, "mpg123"] / wall[f, "mpg123"]))
            if ((f, "audacious") in cpu && p != "audacious")
                line = line sprintf(", %.2fx audacious", share / (cpu[f, "audacious"] / wall[f, "audacious"]))
            line = line sprintf("; wake-ups/s %.1f, server %.1f", wake[f, p] / wall[f, p], server[f, p] / wall[f, p])
            print line
        }
    }' "$RIG_DIR/cost" | tee -a "$results"

((starts > 0)) || exit 0
echo "--- start to first sound (ms), median of $starts" | tee -a "$results"
first_sound() { "$top/build/bench/first_sound" --device rig_sink.monitor -- "$@" 2>>"$PROGRAM_LOG"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for f in $formats; do
    song=$RIG_DIR/music-$f/song.$f
    names=() commands=()
    for i in "${!builds[@]}"; do
        options "$RIG_DIR/prog$i" "$f"
        names+=("kestrune$i")
        commands+=("$RIG_DIR/prog$i/kestrune")
    done
    [[ $f == mp3 ]] && { names+=(mpg123); commands+=("mpg123 -q -o pulse $song"); }
    [[ -n $have_audacious ]] && { names+=(audacious); commands+=("audacious -H -q $song"); }
    declare -A times=()
    for ((s = 0; s <= starts; s++)); do
        for j in "${!names[@]}"; do
            # shellcheck disable=SC2086
            t=$(first_sound taskset -c "$core" ${commands[$j]}) || t=nan
            ((s > 0)) && times[$j]+="$t " # the first start warms the cache
        done
    done
    for j in "${!names[@]}"; do
        printf '%-5s %-10s %s -> median %s\n' "$f" "${names[$j]}" "${times[$j]}" \
            "$(tr ' ' '\n' <<<"${times[$j]}" | sed '/^$/d' | median)" | tee -a "$results"
    done
    unset times
done
