#!/usr/bin/env bash
# A new user whose Documents folder holds only FLAC and Ogg songs: the first start writes
# options.ini naming every format the program plays and plays one of them; --help names the
# formats. An options.ini written before (ext=mp3) is left as it is: that user's FLAC songs
# are still not songs.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_rig
prog_folder "$RIG_DIR/prog"
mkdir -p "$HOME/Documents"
sox -q -n -r 44100 -c 2 -b 16 "$RIG_DIR/a.wav" synth 30 sine 440 vol 0.5
flac -s -o "$HOME/Documents/a.flac" "$RIG_DIR/a.wav"
oggenc -Q -o "$HOME/Documents/b.oga" "$RIG_DIR/a.wav"

help=$("$PROG/kestrune" --help)
for word in MP3 FLAC "Ogg Vorbis" Opus WavPack WAV AIFF AAC ALAC "mp3;flac;ogg;oga;opus;wv;wav;aif;aiff;m4a;aac"; do
    [[ $help == *"$word"* ]] || fail "--help does not name $word: $help"
done

[[ ! -e $PROG/options.ini ]] || fail "the program folder already holds options.ini"
prog_start
wait_sound "$PROG_T0" 15 >/dev/null || fail "a new user's FLAC/Ogg songs did not play: $(cat "$PROGRAM_LOG")"
grep -qxF $'ext=mp3;flac;ogg;oga;opus;wv;wav;aif;aiff;m4a;aac\r' "$PROG/options.ini" ||
    fail "the new options.ini: $(cat -A "$PROG/options.ini")"
stop_program

# The file of an earlier version names only mp3: it is not rewritten, and with no MP3 in the
# folder the program warns that none were found rather than playing.
sed -i 's/^ext=.*\r$/ext=mp3\r/' "$PROG/options.ini"
before=$(md5sum <"$PROG/options.ini")
t=$(rig_now)
prog_start
wait_for 15 window_named Warning || fail "no warning for a folder without MP3 files"
[[ -z $(runs "$t" | awk '$3 != 0') ]] || fail "a sound with ext=mp3 and no MP3 file: $(runs "$t")"
stop_program
[[ $(md5sum <"$PROG/options.ini") == "$before" ]] || fail "the existing options.ini was rewritten: $(cat -A "$PROG/options.ini")"
echo "PASS"
