#!/usr/bin/env bash
# The song folder is a file system of its own (a loop-mounted ext2 image) that is unmounted
# while a song plays: the song finishes, then the player waits (the tooltip says the folder is
# not there, the media controls say Stopped, no sound); mounted again, the player plays on by
# itself from the same cycle: the songs heard before are not heard again first.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup --sni
source "$(dirname "$0")/sni_lib.sh"
IMAGE=$RIG_DIR/songs.img
unmount_songs() { mountpoint -q "$MUSIC" && umount -l "$MUSIC"; true; }
# The mount goes whatever happens, before the rig.
trap 'stop_program; unmount_songs; rig_stop' EXIT
truncate -s 32M "$IMAGE"
mkfs.ext2 -q -F "$IMAGE"
mount -o loop "$IMAGE" "$MUSIC" || fail "cannot mount a loop image"
freqs=(440 550 660 770 880 990)
for f in "${freqs[@]}"; do rig_make_tone "$MUSIC/tone$f.mp3" "$f" 2; done
prog_options Yes

songs() { runs "$PROG_T0" | awk '$3 != 0 { print $3 }'; }
more_songs_than() { (($(songs | wc -l) > $1)); }
count() { songs | wc -l; }
prog_start
wait_sound "$PROG_T0" 10 >/dev/null || fail "no sound"
sni_find_item 10 || fail "no item registered with the StatusNotifierItem host"
wait_for 20 more_songs_than 2 ||
    fail "three songs were not heard: $(songs | tr '\n' ' ')"

# Away while the third song plays (a lazy unmount: the open song can still be read).
umount -l "$MUSIC"
t_gone=$(rig_now)
not_there() { sni_property ToolTip | grep -q 'The song folder is not there'; }
wait_for 10 not_there || fail "the tooltip does not say the folder is gone: $(sni_property ToolTip | grep string)"
[[ $(playerctl -p kestrune status) == Stopped ]] || fail "the media controls say $(playerctl -p kestrune status)"
heard_before=$(songs | tr '\n' ' ')
n_before=$(count)
echo "gone at $t_gone s after $heard_before"
((n_before >= 3 && n_before <= 4)) || fail "songs heard by the time the folder went: $heard_before"
sleep 3 # waiting: no song drawn, none heard
(($(count) == n_before)) || fail "a song played while the folder was gone: $(songs | tr '\n' ' ')"
prog_alive || fail "the program ended"

mount -o loop "$IMAGE" "$MUSIC" || fail "cannot mount the image again"
t_back=$(rig_now)
read -r s f < <(wait_sound "$t_back" 10) || fail "the player did not play on once the folder was back"
echo "sound again at $s s (folder back at $t_back s): $f Hz"
there_again() { ! not_there; }
wait_for 5 there_again || fail "the tooltip still says the folder is not there"
# The rest of the cycle: the songs not heard before.
need=$((6 - n_before))
wait_for 20 more_songs_than $((n_before + need - 1)) ||
    fail "the cycle did not go on: $(songs | tr '\n' ' ')"
mapfile -t all < <(songs)
after=("${all[@]:$n_before:$need}")
for f in "${after[@]}"; do
    [[ " $heard_before " != *" $f "* ]] || fail "$f Hz was heard again before the cycle ended: ${all[*]}"
done
stop_program
echo "PASS: before ${heard_before}| after ${after[*]}"
