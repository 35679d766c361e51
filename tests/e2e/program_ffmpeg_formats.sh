#!/usr/bin/env bash
# The formats of the FFmpeg input module as a user meets them. A folder of an AAC .m4a, an
# ALAC .m4a and a raw .aac (which records its delay and length in an ID3v2 iTunSMPB, as encoders
# that care write it), 4 s each of a tone of its own, with ext "m4a;aac": each is heard through
# PulseAudio, and the media controls show each one's title and a length of 4.000 s (within
# 1 ms). Then a folder of two .m4a files cut from one tone, the first named on the command line:
# the recording holds the tone without a gap where the second song begins.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup

src=$RIG_DIR/src
mkdir -p "$src"
tone() { sox -q -n -r 44100 -c 2 -b 16 "$src/$1.wav" synth "$3" sine "$2" vol 0.5; }
tone aac 440 4
tone alac 660 4
tone raw 880 4
ffmpeg -v error -i "$src/aac.wav" -c:a aac -b:a 160k -metadata title="Title aac" "$MUSIC/song-a.m4a"
ffmpeg -v error -i "$src/alac.wav" -c:a alac -metadata title="Title alac" "$MUSIC/song-b.m4a"
ffmpeg -v error -i "$src/raw.wav" -c:a aac -b:a 160k -f adts -write_id3v2 1 -metadata title="Title raw" \
    -metadata iTunSMPB=" 00000000 00000400 00000000 $(printf %016X "$(soxi -s "$src/raw.wav")")" \
    "$MUSIC/song-c.aac"

prog_options Yes
sed -i 's/^ext=mp3\r$/ext=m4a;aac\r/' "$PROG/options.ini"
grep -q '^ext=m4a;aac' "$PROG/options.ini" || fail "options.ini: $(cat "$PROG/options.ini")"
prog_start
wait_sound "$PROG_T0" 15 >/dev/null || fail "no sound: $(cat "$PROGRAM_LOG")"

# The title and length (microseconds) the media controls show for each song while it plays.
declare -A length=()
deadline=$((${EPOCHREALTIME/./} + 25 * 1000000))
while ((${EPOCHREALTIME/./} < deadline)) && ((${#length[@]} < 3)); do
    line=$(playerctl -p kestrune metadata --format '{{xesam:title}}|{{mpris:length}}' 2>/dev/null || true)
    [[ $line == Title\ *\|* ]] && length[${line%%|*}]=${line#*|}
    sleep 0.1
done
((${#length[@]} == 3)) || fail "titles shown: ${!length[*]}"
for title in "${!length[@]}"; do
    us=${length[$title]}
    [[ $us =~ ^[0-9]+$ ]] && ((us >= 3999000 && us <= 4001000)) ||
        fail "$title: the media controls give a length of $us us, not 4.000 s"
done
sleep 1
kill -TERM "$PROG_PID"
prog_wait_exit 5 || fail "the program did not end on SIGTERM"
mapfile -t heard < <(runs "$PROG_T0" | awk '$3 != 0 { print $3 }')
((${#heard[@]} >= 3)) || fail "only ${#heard[@]} songs heard: ${heard[*]}"
first_three=$(printf '%s\n' "${heard[@]:0:3}" | sort -n | tr '\n' ' ')
[[ $first_three == "440 660 880 " ]] || fail "the first three songs were ${heard[*]:0:3}"
grep -q "Cannot play" "$PROGRAM_LOG" && fail "a song failed: $(cat "$PROGRAM_LOG")"

# The gapless pair: one 6 s tone cut into two songs at 2.5 s (not at an AAC frame's edge).
rm -f "$MUSIC"/*
tone pair 550 6
sox "$src/pair.wav" "$src/pair-1.wav" trim 0 2.5
sox "$src/pair.wav" "$src/pair-2.wav" trim 2.5
ffmpeg -v error -i "$src/pair-1.wav" -c:a aac -b:a 192k "$MUSIC/pair-1.m4a"
ffmpeg -v error -i "$src/pair-2.wav" -c:a aac -b:a 192k "$MUSIC/pair-2.m4a"
rm -f "$PROG/state" "$PROG/library"
prog_start "$MUSIC/pair-1.m4a"
wait_sound "$PROG_T0" 15 >/dev/null || fail "the pair: no sound: $(cat "$PROGRAM_LOG")"
wait_for 20 bash -c "[[ \$(playerctl -p kestrune metadata xesam:url 2>/dev/null) == *pair-2.m4a ]]" ||
    fail "the second song of the pair did not come"
sleep 4
kill -TERM "$PROG_PID"
prog_wait_exit 5 || fail "the program did not end on SIGTERM"
# 5 ms blocks from the first loud one to 5.5 s later: every one holds the tone.
"$LEVEL_PROBE" "$RIG_REC" 5 >"$RIG_DIR/levels"
start=$(awk -v a="$PROG_T0" '$1 >= a && $2 >= 1000 { print $1; exit }' "$RIG_DIR/levels")
[[ -n $start ]] || fail "the pair: no loud block in the recording"
quiet=$(awk -v a="$start" -v b="$(add "$start" 5.5)" '$1 >= a && $1 < b && $2 < 1000 { print $1 }' \
    "$RIG_DIR/levels")
[[ -z $quiet ]] || fail "the pair: silence in the recording at $(echo $quiet | head -c 200) s"
mapfile -t pair < <(runs "$start" "$(add "$start" 5.5)" | awk '$3 != 0 { print $3 }')
[[ ${pair[*]} == 550 ]] || fail "the pair: runs ${pair[*]}"
echo "PASS: heard ${heard[*]:0:3}; lengths ${length[*]} us; the pair joined without a gap"
