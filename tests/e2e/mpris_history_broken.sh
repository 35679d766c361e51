#!/usr/bin/env bash
# Previous and Next in a folder with broken files, driven by playerctl as the desktop's media
# keys would: six good songs and three files that cannot be played. Eight times Next, then
# eight times Previous: what is heard going back is exactly what was heard going forward, in
# reverse (a broken file is skipped when drawn and never comes back by Previous). Then a file
# that cannot be played is opened by URI: the first Previous after it plays the song heard
# before, not a random one. Each step's song is the one the media controls name, heard in the
# recording; the whole recording holds no other song.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup
freqs=(500 600 700 800 900 1000)
for f in "${freqs[@]}"; do rig_make_tone "$MUSIC/tone$f.mp3" "$f" 60; done
printf 'not audio at all' >"$MUSIC/broken1.mp3"
: >"$MUSIC/broken2.mp3"
head -c 20000 /dev/zero | tr '\0' 'x' >"$MUSIC/broken3.mp3"
head -c 20000 /dev/zero | tr '\0' 'x' >"$RIG_DIR/bad.mp3"
prog_options Yes

pc() { playerctl -p kestrune "$@" 2>&1; }
can_go_previous() {
    gdbus call --session --dest org.mpris.MediaPlayer2.kestrune \
        --object-path /org/mpris/MediaPlayer2 \
        --method org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2.Player CanGoPrevious
}
# The tone of the song the media controls name now ("" for any other file).
named_tone() { pc metadata xesam:url | sed -n 's|^file://.*/tone\([0-9]*\)\.mp3$|\1|p'; }
# settle FROM: waits until the song named is a good one and the recording's last run since
# FROM is its tone, heard for half a second; prints the tone.
settle() {
    local from=$1 deadline=$((${EPOCHREALTIME/./} + 10 * 1000000)) tone last
    while ((${EPOCHREALTIME/./} < deadline)); do
        tone=$(named_tone)
        if [[ -n $tone ]]; then
            last=$(runs "$from" | awk '$3 != 0 { line = $0 } END { print line }')
            if [[ -n $last ]] && awk -v t="$tone" '{ exit !($3 == t && $2 - $1 >= 0.5) }' <<<"$last"; then
                echo "$tone"
                return 0
            fi
        fi
        sleep 0.1
    done
    fail "no song settled after $from: named ${tone:-none}, runs $(runs "$from" | tr '\n' ';')"
}
# step COMMAND: the command, then the song it brought (its tone).
step() {
    local t
    t=$(rig_now)
    pc "$1" >/dev/null
    settle "$t"
}

prog_start
wait_sound "$PROG_T0" 10 >/dev/null || fail "no sound"
wait_for 10 bash -c 'playerctl -p kestrune status >/dev/null 2>&1' || fail "no media controls"
forward=("$(settle "$PROG_T0")")
for _ in 1 2 3 4 5 6 7 8; do forward+=("$(step next)"); done
back=()
for _ in 1 2 3 4 5 6 7 8; do back+=("$(step previous)"); done
expected=()
for ((i = 7; i >= 0; i--)); do expected+=("${forward[i]}"); done
[[ ${back[*]} == "${expected[*]}" ]] ||
    fail "forward ${forward[*]}; back ${back[*]}, expected ${expected[*]}"
[[ $(can_go_previous) == "(<false>,)" ]] || fail "CanGoPrevious back at the first song: $(can_go_previous)"
heard=("${forward[@]}" "${back[@]}")

# A file that cannot be played, opened by URI. Where the player starts a song for it, that
# song follows the one heard before, and Previous goes back to that one; where the player
# keeps the song that plays, there is still nothing before it.
t=$(rig_now)
pc open "file://$RIG_DIR/bad.mp3" >/dev/null || true
sleep 2
now=$(settle "$t")
if [[ $(can_go_previous) == "(<true>,)" ]]; then
    heard+=("$now")
    before=$(step previous)
    [[ $before == "${forward[0]}" ]] ||
        fail "after the failed open ($now Hz played), Previous played $before Hz, not ${forward[0]} Hz"
    heard+=("$before")
    case="a song was started for it"
else
    [[ $now == "${forward[0]}" ]] || fail "the song changed to $now Hz, yet nothing is before it"
    case="the song played on"
fi
kill -TERM "$PROG_PID"
prog_wait_exit 5 || fail "the program did not end on SIGTERM"

# The whole recording: these songs and no other, one after the other (a song that follows
# itself makes one run).
mapfile -t recorded < <(runs "$PROG_T0" | awk '$3 != 0 { print $3 }' | uniq)
mapfile -t wanted < <(printf '%s\n' "${heard[@]}" | uniq)
[[ ${recorded[*]} == "${wanted[*]}" ]] || fail "recorded ${recorded[*]}, expected ${wanted[*]}"
echo "PASS: forward ${forward[*]}; back ${back[*]}; bad file: $case"
