#!/usr/bin/env bash
# The program's memory while it plays with every window hidden, as it does all day: no font is
# opened (the window's controls, the dialogs and their texts are made when first shown), the
# tag reader (TagLib, linked with the gui module) stays to read each new song's tags, the
# ALSA library is not loaded while PulseAudio plays, nor the FFmpeg input module (nor FFmpeg)
# while an MP3 does, and the peak resident size stays under a
# generous bound, so that a large regression shows. The figures are printed. Then the window,
# opened from the tray menu, loads its fonts and shows the song's name in its caption.
#
# KESTRUNE_MEMORY_LIMIT_KB (40960) is the bound on the peak (VmHWM).
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
limit_kb=${KESTRUNE_MEMORY_LIMIT_KB:-40960}

prog_setup
rig_make_tone "$MUSIC/hidden song.mp3" 440 60
prog_options No No
prog_start
icon=$(rig_tray_icon_window kestrune) || fail "no tray icon"
wait_sound "$PROG_T0" 10 >/dev/null || fail "no sound"
sleep 3 # playing for a while, the start-up's work done

status_kb() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$PROG_PID/status"; }
fonts_open() { awk '$6 ~ /\.(ttf|otf|pfb|pcf|pcf\.gz)$/ { print $6 }' "/proc/$PROG_PID/maps" | sort -u; }

hwm=$(status_kb VmHWM)
rss=$(status_kb VmRSS)
anon=$(status_kb RssAnon)
echo "playing hidden: peak RSS (VmHWM) $hwm kB, RSS $rss kB (anonymous $anon kB), $(ls "/proc/$PROG_PID/task" | wc -l) threads"
opened=$(fonts_open)
[[ -z $opened ]] || fail "fonts opened while every window is hidden:"$'\n'"$opened"
# The song's tags are read for the desktop's media controls by TagLib, which comes with the
# gui module and stays.
tag_reader=$(awk '$6 ~ /\/libtag[^\/]*$/ { print $6 }' "/proc/$PROG_PID/maps" | sort -u)
[[ -n $tag_reader ]] || fail "TagLib is not loaded with the gui module"
# The song plays through PulseAudio: the ALSA library is not needed.
alsa=$(awk '$6 ~ /\/libasound[^\/]*$/ { print $6 }' "/proc/$PROG_PID/maps" | sort -u)
[[ -z $alsa ]] || fail "the ALSA library is loaded although PulseAudio plays: $alsa"
# An MP3 needs nothing of FFmpeg: its module is loaded only when a song needs it.
ffmpeg=$(awk '$6 ~ /\/(kestrune-ffmpeg\.so|libav(format|codec|util)[^\/]*)$/ { print $6 }' \
    "/proc/$PROG_PID/maps" | sort -u)
[[ -z $ffmpeg ]] || fail "FFmpeg is loaded although only an MP3 plays: $ffmpeg"
((hwm <= limit_kb)) || fail "peak RSS $hwm kB while playing hidden, above $limit_kb kB"

# ---- the window, first shown now
open_from_tray "$icon"
win=$(main_window)
[[ $(caption "$win") == "hidden song.mp3" ]] || fail "the window's caption is '$(caption "$win")'"
[[ -n $(fonts_open) ]] || fail "no font opened with the window shown (the check above cannot see fonts)"
prog_alive || fail "the program ended"
sounding=$(runs "$(add "$(rig_now)" -1)" | awk '$3 != 0' | wc -l)
((sounding > 0)) || fail "the song stopped when the window was first shown"
echo "PASS: no fonts, no ALSA library, no FFmpeg and a peak of $hwm kB while hidden; the window shows the song's name when opened"
