#!/usr/bin/env bash
# The desktop's media controls, driven by playerctl as a desktop's media keys and widgets
# would: status and metadata (a tagged song with a cover, an untagged one, a name that is not
# UTF-8), seeking, volume (also from the tray icon's wheel), pause and resume, the next song,
# opening a file by URI, and Quit. Then what a hostile client may send: a seek by the largest
# offset, URIs longer than a path can be, a path that makes a long error report, a FIFO and an
# endless device; the tags of a later song still come, and Quit still ends the program, which
# leaves no covers behind.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup

# The chosen song (outside the library): 440 Hz for 5 s, then 660 Hz, with tags.
sox -q -n -r 44100 -c 2 -b 16 "$RIG_DIR/first.wav" synth 5 sine 440 vol 0.5
sox -q -n -r 44100 -c 2 -b 16 "$RIG_DIR/second.wav" synth 25 sine 660 vol 0.5
sox -q "$RIG_DIR/first.wav" "$RIG_DIR/second.wav" "$RIG_DIR/tagged.wav"
mkdir -p "$RIG_DIR/chosen"
tagged=$RIG_DIR/chosen/tagged.mp3
lame --quiet -b 128 --tt "Song of Tests" --ta "The Testers" --tl "Rig Sessions" --tn 4 \
    --ti "$PROG/skin_default.jpg" "$RIG_DIR/tagged.wav" "$tagged"
# The library: one untagged song, so that "next" can only bring it.
rig_make_tone "$MUSIC/plain song.mp3" 550 30
# A name that is not UTF-8 (Latin-1 "é"), opened by its URI.
latin1=$RIG_DIR/chosen/caf$'\xe9'.mp3
rig_make_tone "$latin1" 770 30
prog_options
prog_start "$tagged"

pc() { playerctl -p kestrune "$@" 2>&1; }
# wait_tone FROM FREQ SECONDS: the start of the first run of FREQ after FROM.
wait_tone() {
    local from=$1 freq=$2 limit=$3 deadline line
    deadline=$((${EPOCHREALTIME/./} + limit * 1000000))
    while ((${EPOCHREALTIME/./} < deadline)); do
        line=$(runs "$from" | awk -v f="$freq" '$3 == f { print $1; exit }')
        [[ -n $line ]] && {
            echo "$line"
            return 0
        }
        sleep 0.1
    done
    return 1
}
# rms FROM TO: the RMS amplitude of channel 1 of the recording between two moments.
rms() {
    sox --ignore-length "$RIG_REC" -n trim "$1" "=$2" remix 1 stat 2>&1 |
        awk '/^RMS +amplitude/ { print $3 }'
}

read -r start freq < <(wait_sound "$PROG_T0" 10) || fail "no sound"
[[ $freq == 440 ]] || fail "the chosen song did not play first ($freq Hz)"
wait_for 5 bash -c '[[ $(playerctl -p kestrune status 2>/dev/null) == Playing ]]' ||
    fail "playerctl does not see a playing Kestrune: $(pc status); players: $(playerctl -l 2>&1)"

# Metadata of the tagged song (the tags are read off the UI thread: wait for them).
wait_for 5 bash -c '[[ $(playerctl -p kestrune metadata xesam:artist 2>/dev/null) == "The Testers" ]]' ||
    fail "no artist in the metadata: $(pc metadata)"
[[ $(pc metadata xesam:title) == "Song of Tests" ]] || fail "title: $(pc metadata)"
[[ $(pc metadata xesam:album) == "Rig Sessions" ]] || fail "album: $(pc metadata)"
[[ $(pc metadata xesam:url) == "file://$tagged" ]] || fail "url: $(pc metadata)"
[[ $(pc metadata mpris:length) == 30000000 ]] || fail "length: $(pc metadata)"
art=$(pc metadata mpris:artUrl)
[[ $art == "file://$XDG_RUNTIME_DIR/kestrune-covers/"*.jpg ]] || fail "cover: $(pc metadata)"
cmp -s "${art#file://}" "$PROG/skin_default.jpg" || fail "the cover file is not the song's picture"

# position 5: the song jumps to its 660 Hz part, and the position reads about 5 s.
t=$(rig_now)
pc position 5 >/dev/null
s=$(wait_tone "$t" 660 3) || fail "position 5 did not seek: $(runs "$t" | tr '\n' ';')"
near "$s" "$t" 0.6 || fail "the seek sounded at $s, the command was at $t"
p=$(pc position)
awk -v p="$p" 'BEGIN { exit !(p >= 5 && p < 6.5) }' || fail "position after the seek: $p"

# volume 0.5: level 50, which the cubic curve makes an eighth of the amplitude at 100.
sleep 1
t=$(rig_now)
before=$(rms "$(add "$t" -0.8)" "$(add "$t" -0.1)")
pc volume 0.5 >/dev/null
# (what the output had already taken plays out at the old level first; how soon the new level
# is heard is the engine's matter, not this test's)
sleep 2.6
after=$(rms "$(add "$t" 2.0)" "$(add "$t" 2.5)")
awk -v a="$after" -v b="$before" 'BEGIN { r = a / b; exit !(r > 0.10 && r < 0.15) }' ||
    fail "volume 0.5: the level went from $before to $after (the volume reads $(pc volume))"
[[ $(pc volume) == 0.5* ]] || fail "the volume reads $(pc volume)"

# The mouse wheel on the (XEmbed) tray icon steps the volume by 10, and the media controls
# follow: a notch up, then two down.
icon=$(rig_tray_icon_window kestrune) || fail "no tray icon"
xdotool mousemove --window "$icon" 11 15 click 4
wait_for 3 bash -c '[[ $(playerctl -p kestrune volume 2>/dev/null) == 0.6* ]]' ||
    fail "a wheel notch up: the volume reads $(pc volume)"
xdotool mousemove --window "$icon" 11 15 click 5 click 5
wait_for 3 bash -c '[[ $(playerctl -p kestrune volume 2>/dev/null) == 0.4* ]]' ||
    fail "two wheel notches down: the volume reads $(pc volume)"

# play-pause: silence at once, then the same song again.
t=$(rig_now)
pc play-pause >/dev/null
sleep 1.2
quiet=$(runs "$(add "$t" 0.3)" "$(add "$t" 1.1)")
[[ $(wc -l <<<"$quiet") -eq 1 && ${quiet##* } == 0 ]] || fail "no silence after play-pause: $quiet"
[[ $(pc status) == Paused ]] || fail "status while paused: $(pc status)"
t=$(rig_now)
pc play-pause >/dev/null
s=$(wait_tone "$t" 660 3) || fail "play-pause did not resume: $(runs "$t" | tr '\n' ';')"
near "$s" "$t" 0.6 || fail "resumed at $s, the command was at $t"
wait_for 3 bash -c '[[ $(playerctl -p kestrune status 2>/dev/null) == Playing ]]' ||
    fail "status after resuming: $(pc status)"

# next: the library's song, untagged, shown by its file name.
t=$(rig_now)
pc next >/dev/null
s=$(wait_tone "$t" 550 3) || fail "next did not change the song: $(runs "$t" | tr '\n' ';')"
wait_for 3 bash -c '[[ $(playerctl -p kestrune metadata xesam:title 2>/dev/null) == "plain song.mp3" ]]' ||
    fail "the untagged song's title: $(pc metadata)"
pc metadata | grep -q 'xesam:artist' && fail "the untagged song has an artist: $(pc metadata)"

# open: a file URI with a byte that is not UTF-8 plays that file; its URL is that URI.
uri="file://$RIG_DIR/chosen/caf%E9.mp3"
t=$(rig_now)
pc open "$uri" >/dev/null
s=$(wait_tone "$t" 770 3) || fail "open $uri did not play it: $(runs "$t" | tr '\n' ';')"
wait_for 3 bash -c "[[ \$(playerctl -p kestrune metadata xesam:url 2>/dev/null) == '$uri' ]]" ||
    fail "the URL of a name that is not UTF-8: $(pc metadata)"

mpris() {
    gdbus call --session --dest org.mpris.MediaPlayer2.kestrune --object-path /org/mpris/MediaPlayer2 \
        --method "org.mpris.MediaPlayer2.Player.$1" -- "${@:2}" 2>&1
}
# close_report WHAT: the error report that WHAT opens, closed; it is narrower than the screen.
close_report() {
    local box="" width deadline=$((SECONDS + 5))
    while [[ -z $box ]] && ((SECONDS < deadline)); do
        box=$(visible_windows "$icon" | head -1)
        [[ -n $box ]] || sleep 0.1
    done
    [[ -n $box ]] || fail "$1: no error report"
    sleep 0.3 # laid out
    width=$(xwininfo -id "$box" | awk '/^ *Width:/ { print $2 }')
    screen=$(xwininfo -root | awk '/^ *Width:/ { print $2 }')
    # (without a bound on its text, the report of a long path takes the screen's whole width)
    ((width < screen)) || fail "$1: the error report is $width pixels wide, as wide as the screen"
    echo "$1: an error report $width pixels wide"
    xdotool windowfocus --sync "$box" key Return
    wait_for 5 bash -c "! xdotool search --onlyvisible --class kestrune 2>/dev/null | grep -qx $box" ||
        fail "$1: the error report did not close"
}

# Seek by the largest offset there is: past the end, so the next song, as a seek of 10 s past
# the end would be.
t=$(rig_now)
out=$(mpris Seek 9223372036854775807) || fail "Seek by the largest offset: $out"
s=$(wait_tone "$t" 550 3) || fail "a seek by the largest offset: no next song: $(runs "$t" | tr '\n' ';')"

# A URI longer than a path can be is refused, and its length costs nothing.
long=$(head -c 20000 /dev/zero | tr '\0' a)
out=$(mpris OpenUri "file:///$long") && fail "a URI of 20,000 characters was taken: $out"
[[ $out == *InvalidArgs* ]] || fail "a URI of 20,000 characters: $out"
prog_alive || fail "the program ended"
# A long path that can be (and is not there): its error report fits on the screen.
path=$RIG_DIR/gone$(for i in $(seq 15); do printf '/%0250d' 0; done).mp3
out=$(mpris OpenUri "file://$path") || fail "OpenUri of a long path: $out"
close_report "a long path"

# A FIFO with no writer and an endless device: each is refused with a report, the tags of the
# next song still come, and Quit still ends the program.
mkfifo "$RIG_DIR/chosen/fifo.mp3"
for bad in "$RIG_DIR/chosen/fifo.mp3" /dev/zero; do
    out=$(mpris OpenUri "file://$bad") || fail "OpenUri $bad: $out"
    close_report "$bad"
done
out=$(mpris OpenUri "file://$tagged") || fail "OpenUri of the tagged song: $out"
wait_for 5 bash -c '[[ $(playerctl -p kestrune metadata xesam:artist 2>/dev/null) == "The Testers" ]]' ||
    fail "no tags for the song after the FIFO and /dev/zero: $(pc metadata)"
[[ -d $XDG_RUNTIME_DIR/kestrune-covers ]] || fail "no covers folder"
[[ $(stat -c %a "$XDG_RUNTIME_DIR/kestrune-covers") == 700 ]] || fail "the covers folder is not private"

# Quit ends the program, silently.
pc Quit >/dev/null 2>&1 ||
    dbus-send --session --type=method_call --dest=org.mpris.MediaPlayer2.kestrune \
        /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Quit
prog_wait_exit 5 || fail "Quit did not end the program"
((PROG_RC == 0)) || fail "the program ended with status $PROG_RC"
t=$(rig_now)
sleep 0.5
[[ $(runs "$(add "$t" 0.1)" | awk '$3 != 0' | wc -l) -eq 0 ]] || fail "sound after Quit"
[[ -z $(playerctl -l 2>/dev/null | grep kestrune) ]] || fail "still on the bus after Quit"
[[ ! -e $XDG_RUNTIME_DIR/kestrune-covers ]] || fail "the covers folder is left after Quit"
echo "PASS: status, metadata, seek, volume ($before -> $after), pause, next, open, hostile calls, Quit"
