#!/usr/bin/env bash
# Six two-second songs with "Do not repeat songs": three are heard, the program ends and is
# started again, and the next three songs are the three not heard yet; a new cycle follows.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup
freqs=(440 550 660 770 880 990)
for f in "${freqs[@]}"; do rig_make_tone "$MUSIC/tone$f.mp3" "$f" 2; done
prog_options Yes
options_before=$(md5sum <"$PROG/options.ini")

# songs FROM: the tones of the sounding runs after FROM, in order (songs follow each other
# without a gap, so each run is one song).
songs() { runs "$1" | awk '$3 != 0 { print $3 }'; }
# wait_songs FROM N SECONDS: until N songs have begun after FROM and the last of them has
# sounded for 0.5 s: the tone of a song cut off sooner is not told reliably (a few blocks, one
# of them with the cut in it, once gave 665 Hz for 660).
wait_songs() {
    local deadline=$((${EPOCHREALTIME/./} + $3 * 1000000))
    until runs "$1" | awk -v n="$2" '$3 != 0 && ++k == n && $2 - $1 >= 0.5 { ok = 1 } END { exit !ok }'; do
        ((${EPOCHREALTIME/./} < deadline)) || return 1
        sleep 0.1
    done
}

prog_start
wait_songs "$PROG_T0" 3 20 || fail "three songs did not begin: $(songs "$PROG_T0" | tr '\n' ' ')"
kill -TERM "$PROG_PID" # during the third song
prog_wait_exit 5 || fail "the program did not end on SIGTERM"
mapfile -t first < <(songs "$PROG_T0")
((${#first[@]} == 3)) || fail "the first run played ${first[*]}"
[[ -f $PROG/state ]] || fail "no state file beside options.ini"

prog_start
wait_songs "$PROG_T0" 4 30 || fail "four songs did not begin after the restart: $(songs "$PROG_T0" | tr '\n' ' ')"
kill -TERM "$PROG_PID"
prog_wait_exit 5 || fail "the program did not end on SIGTERM"
mapfile -t second < <(songs "$PROG_T0")

heard_all=$(printf '%s\n' "${first[@]}" "${second[@]:0:3}" | sort -n | tr '\n' ' ')
[[ $heard_all == "440 550 660 770 880 990 " ]] ||
    fail "before the restart ${first[*]}, after it ${second[*]:0:3}: not the three left"
[[ $(md5sum <"$PROG/options.ini") == "$options_before" ]] || fail "options.ini changed"
[[ $(stat -c %a "$PROG/state") == 600 ]] ||
    fail "the state file is $(stat -c %a "$PROG/state"), not private (600)"
echo "PASS: before the restart ${first[*]}; after it ${second[*]} (a new cycle from the fourth)"
