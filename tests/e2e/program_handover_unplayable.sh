#!/usr/bin/env bash
# Handing over something that cannot play leaves the song that plays alone. A second start
# naming a folder, a file that is no audio, an empty file or a missing one ends at once with
# the reason on its stderr and hands nothing over; the media controls' OpenUri of a broken or
# missing file shows the reason in an error box. Meanwhile the recording holds the same song,
# without a break. A file that can play still does, through either road.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup
rig_make_tone "$MUSIC/a.mp3" 440 60
rig_make_tone "$MUSIC/b.mp3" 550 60
mkdir -p "$RIG_DIR/other/folder.mp3"
printf 'not an MP3 at all\n' >"$RIG_DIR/other/broken.mp3"
: >"$RIG_DIR/other/empty.mp3"
rig_make_tone "$RIG_DIR/other/good.mp3" 1000 3
prog_options
prog_start
read -r _ freq < <(wait_sound "$PROG_T0" 10) || fail "no sound"
wait_for 10 bash -c '[[ $(playerctl -p kestrune status 2>/dev/null) == Playing ]]' ||
    fail "playerctl does not see a playing Kestrune"
icon=$(rig_tray_icon_window kestrune) || fail "no tray icon"
sleep 0.5

# new_window BEFORE: a window of the program mapped now that was not in BEFORE (the error box,
# captioned with the application title, which names the song).
new_window() { comm -13 <(echo "$1") <(visible_windows "$icon" | sort) | head -1; }

# still_playing T WHAT: from just before T until now the recording holds one run, of freq.
still_playing() {
    local heard
    heard=$(runs "$(add "$1" -0.5)" "$(add "$(rig_now)" -0.2)")
    [[ $(wc -l <<<"$heard") -eq 1 && ${heard##* } == "$freq" ]] ||
        fail "$2 cut the song of $freq Hz: $(tr '\n' ';' <<<"$heard")"
}

# ---- second starts
for name in folder.mp3 broken.mp3 empty.mp3 missing.mp3; do
    t=$(rig_now)
    rc=0
    err=$(timeout 5 "$PROG/kestrune" "$RIG_DIR/other/$name" 2>&1 >/dev/null) || rc=$?
    ((rc == 1)) || fail "a second start with $name ended with status $rc: $err"
    [[ $err == kestrune:*$name* ]] || fail "a second start with $name said: $err"
    echo "second start with $name: $err"
    sleep 1.5
    still_playing "$t" "a second start with $name"
done

# ---- the media controls' OpenUri
for name in broken.mp3 missing.mp3; do
    before=$(visible_windows "$icon" | sort)
    t=$(rig_now)
    playerctl -p kestrune open "file://$RIG_DIR/other/$name" ||
        fail "playerctl open $name failed"
    box=""
    for _ in $(seq 100); do
        box=$(new_window "$before")
        [[ -n $box ]] && break
        sleep 0.1
    done
    [[ -n $box ]] || fail "no error box for OpenUri of $name"
    sleep 1
    still_playing "$t" "OpenUri of $name"
    xdotool windowfocus --sync "$box" key Return
    wait_for 10 sh -c "! xdotool search --onlyvisible --class kestrune | grep -qx $box" ||
        fail "the error box did not close"
done
prog_alive || fail "the program ended"

# ---- a file that can play still replaces the song, through both roads
for road in second-start OpenUri; do
    t=$(rig_now)
    if [[ $road == second-start ]]; then
        timeout 5 "$PROG/kestrune" "$RIG_DIR/other/good.mp3" >>"$PROGRAM_LOG" 2>&1 ||
            fail "the second start with good.mp3 failed"
    else
        playerctl -p kestrune open "file://$RIG_DIR/other/good.mp3" || fail "playerctl open failed"
    fi
    sleep 2
    heard=$(runs "$(add "$t" 0.5)" "$(add "$t" 1.8)")
    [[ ${heard##* } == 1000 ]] || fail "$road of good.mp3 did not play it: $(tr '\n' ';' <<<"$heard")"
done
kill -TERM "$PROG_PID"
prog_wait_exit 5 || fail "no end on SIGTERM"
echo "PASS: nothing unplayable cut the song; good.mp3 played through both roads"
