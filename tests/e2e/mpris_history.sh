#!/usr/bin/env bash
# Previous and Next through the songs played since the start, driven by playerctl as the
# desktop's media keys would, each step checked in the recording: three songs, back twice
# (CanGoPrevious then false, and a further Previous changes nothing), forward twice through
# the same songs, and a further Next draws a song not heard yet.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup
freqs=(440 550 660 770 880 990)
for f in "${freqs[@]}"; do rig_make_tone "$MUSIC/tone$f.mp3" "$f" 60; done
prog_options Yes

pc() { playerctl -p kestrune "$@" 2>&1; }
can_go_previous() {
    gdbus call --session --dest org.mpris.MediaPlayer2.kestrune \
        --object-path /org/mpris/MediaPlayer2 \
        --method org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2.Player CanGoPrevious
}
songs() { runs "$PROG_T0" | awk '$3 != 0 { print $3 }'; }
# step COMMAND EXPECTED_RUNS: the command, then the recording must have that many songs.
step() {
    pc "$1" >/dev/null
    local deadline=$((${EPOCHREALTIME/./} + 10 * 1000000))
    while (($(songs | wc -l) < $2)); do
        ((${EPOCHREALTIME/./} < deadline)) || fail "after $1: songs $(songs | tr '\n' ' ')"
        sleep 0.1
    done
    sleep 1
}

prog_start
wait_sound "$PROG_T0" 10 >/dev/null || fail "no sound"
wait_for 10 bash -c 'playerctl -p kestrune status >/dev/null 2>&1' || fail "no media controls"
sleep 1
[[ $(can_go_previous) == "(<false>,)" ]] || fail "CanGoPrevious at the first song: $(can_go_previous)"
step next 2
[[ $(can_go_previous) == "(<true>,)" ]] || fail "CanGoPrevious at the second song: $(can_go_previous)"
step next 3
step previous 4
step previous 5
[[ $(can_go_previous) == "(<false>,)" ]] || fail "CanGoPrevious back at the first song: $(can_go_previous)"
pc previous >/dev/null || true # playerctl itself refuses while CanGoPrevious is false
gdbus call --session --dest org.mpris.MediaPlayer2.kestrune --object-path /org/mpris/MediaPlayer2 \
    --method org.mpris.MediaPlayer2.Player.Previous >/dev/null
sleep 1.5
(($(songs | wc -l) == 5)) || fail "Previous at the first song changed the song: $(songs | tr '\n' ' ')"
step next 6
step next 7
step next 8
kill -TERM "$PROG_PID"
prog_wait_exit 5 || fail "the program did not end on SIGTERM"

mapfile -t heard < <(songs)
a=${heard[0]} b=${heard[1]} c=${heard[2]}
expected="$a $b $c $b $a $b $c"
[[ ${heard[*]:0:7} == "$expected" ]] || fail "heard ${heard[*]}, expected $expected then a new song"
d=${heard[7]}
[[ $d != "$a" && $d != "$b" && $d != "$c" ]] || fail "the song after the history, $d, was heard already"
echo "PASS: ${heard[*]}"
