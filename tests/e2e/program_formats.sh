#!/usr/bin/env bash
# A folder of six songs, one of each format the program plays (MP3, FLAC, Ogg Vorbis, Opus,
# WavPack, WAV), each a tone of its own and tagged with a title of its own, and the extension
# list "mp3;flac;ogg;opus;wv;wav": each song plays once through PulseAudio (the recording tells
# the tones apart), and the media controls show each one's title from its own tags.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup

src=$RIG_DIR/src
mkdir -p "$src"
tone() { sox -q -n -r "$3" -c 2 -b 16 "$src/$1.wav" synth 2 sine "$2" vol 0.5; }
tone mp3 440 44100
tone flac 550 44100
tone ogg 660 44100
tone opus 770 48000
tone wv 880 44100
tone wav 990 44100
lame --quiet -b 128 --tt "Title mp3" "$src/mp3.wav" "$MUSIC/song-a.mp3"
flac -s -T "TITLE=Title flac" -o "$MUSIC/song-b.flac" "$src/flac.wav"
oggenc -Q -t "Title ogg" -o "$MUSIC/song-c.ogg" "$src/ogg.wav"
opusenc --quiet --title "Title opus" "$src/opus.wav" "$MUSIC/song-d.opus"
wavpack -q -y -w "Title=Title wv" "$src/wv.wav" -o "$MUSIC/song-e.wv"
# The WAV's title in a LIST/INFO chunk after its data: INAM "Title wav" and its NUL.
wav=$MUSIC/song-f.wav
cp "$src/wav.wav" "$wav"
printf 'LIST\x16\x00\x00\x00INFOINAM\x0a\x00\x00\x00Title wav\x00' >>"$wav"
size=$(($(stat -c %s "$wav") - 8))
printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((size & 255)) $((size >> 8 & 255)) \
    $((size >> 16 & 255)) $((size >> 24 & 255)))" | dd of="$wav" bs=1 seek=4 conv=notrunc status=none
# Not a song of the list: never played.
rig_make_tone "$MUSIC/other.mp2" 1100 2

prog_options Yes
sed -i 's/^ext=mp3\r$/ext=mp3;flac;ogg;opus;wv;wav\r/' "$PROG/options.ini"
grep -q '^ext=mp3;flac;ogg;opus;wv;wav' "$PROG/options.ini" || fail "options.ini: $(cat "$PROG/options.ini")"
prog_start
wait_sound "$PROG_T0" 10 >/dev/null || fail "no sound"

# The titles the media controls show while the six songs play.
declare -A seen=()
deadline=$((${EPOCHREALTIME/./} + 20 * 1000000))
while ((${EPOCHREALTIME/./} < deadline)) && ((${#seen[@]} < 6)); do
    title=$(playerctl -p kestrune metadata xesam:title 2>/dev/null || true)
    [[ $title == Title\ * ]] && seen[$title]=1
    sleep 0.1
done
((${#seen[@]} == 6)) || fail "titles shown: ${!seen[*]}"
sleep 1
kill -TERM "$PROG_PID"
prog_wait_exit 5 || fail "the program did not end on SIGTERM"

mapfile -t heard < <(runs "$PROG_T0" | awk '$3 != 0 { print $3 }')
((${#heard[@]} >= 6)) || fail "only ${#heard[@]} songs heard: ${heard[*]}"
first_six=$(printf '%s\n' "${heard[@]:0:6}" | sort -n | tr '\n' ' ')
[[ $first_six == "440 550 660 770 880 990 " ]] || fail "the first six songs were ${heard[*]:0:6}"
echo "PASS: ${heard[*]:0:6}; titles: ${!seen[*]}"
