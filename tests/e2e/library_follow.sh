#!/usr/bin/env bash
# The library follows the song folder while the player runs: two songs not heard yet are
# deleted and a new one is copied into a new subfolder. The new song plays within a few Next
# presses (its tone in the recording), the deleted ones are never tried (never heard, and the
# tooltip never says a song was skipped).
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup --sni
source "$(dirname "$0")/sni_lib.sh"
for f in 440 550 660 770; do rig_make_tone "$MUSIC/tone$f.mp3" "$f" 60; done
rig_make_tone "$RIG_DIR/tone990.mp3" 990 60
prog_options Yes Yes

songs() { runs "$PROG_T0" | awk '$3 != 0 { print $3 }'; }
more_songs_than() { (($(songs | wc -l) > $1)); }
skip_noted() { sni_property ToolTip | grep -q 'Skipped'; }
prog_start
read -r _ first < <(wait_sound "$PROG_T0" 10) || fail "no sound"
sni_find_item 10 || fail "no item registered with the StatusNotifierItem host"
wait_for 10 bash -c 'playerctl -p kestrune status >/dev/null 2>&1' || fail "no media controls"
# The index of the start's walk, written once the first song plays.
wait_for 10 grep -qa 'tone770.mp3' "$PROG/library" || fail "no index written"

deleted=()
for f in 440 550 660 770; do
    [[ $f == "$first" ]] && continue
    if ((${#deleted[@]} < 2)); then
        rm "$MUSIC/tone$f.mp3"
        deleted+=("$f")
    fi
done
mkdir "$MUSIC/new album"
t_copy=${EPOCHREALTIME/./}
cp "$RIG_DIR/tone990.mp3" "$MUSIC/new album/"
# The index is written again once the change has been taken in.
wait_for 10 grep -qa 'new album/tone990.mp3' "$PROG/library" ||
    fail "the copied song did not join (the index does not name it)"
t_joined=${EPOCHREALTIME/./}
echo "the copy joined the library within $(((t_joined - t_copy) / 1000)) ms"
! grep -qa "tone${deleted[0]}.mp3" "$PROG/library" || fail "a deleted song is still in the index"

# Left in the cycle: the original not deleted, and the new song.
heard_new=0
for press in 1 2 3; do
    before=$(songs | wc -l)
    playerctl -p kestrune next
    wait_for 10 more_songs_than "$before" ||
        fail "Next press $press started no song: $(songs | tr '\n' ' ')"
    sleep 0.5
    ! skip_noted || fail "a song was skipped: $(sni_property ToolTip | grep string)"
    if songs | tail -1 | grep -qx 990; then
        heard_new=$press
        break
    fi
done
((heard_new > 0)) || fail "the copied song did not play within 3 Next presses: $(songs | tr '\n' ' ')"
((heard_new <= 2)) || fail "the copied song played only at press $heard_new"
for f in "${deleted[@]}"; do
    ! songs | grep -qx "$f" || fail "the deleted song of $f Hz was heard: $(songs | tr '\n' ' ')"
done
! skip_noted || fail "a song was skipped: $(sni_property ToolTip | grep string)"
stop_program
echo "PASS: heard $(songs | tr '\n' ' '); deleted ${deleted[*]}; the new song at press $heard_new"
