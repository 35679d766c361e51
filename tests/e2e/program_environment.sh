#!/usr/bin/env bash
# The program started where something it needs is missing or hostile, as from a console, a
# service or a pipe: with no display it says so and ends before any sound; with its stderr a
# pipe nobody reads it plays on and ends cleanly; with a runtime folder it cannot write into
# it says so and still hands over from a second start; with no home it keeps its options only
# in a private folder of its own, and never reads another user's.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"
prog_setup
rig_make_tone "$MUSIC/a.mp3" 440 20
prog_options
socket=$XDG_RUNTIME_DIR/Kestrune.socket
silent_since() {
    sleep 1
    local sounding
    sounding=$(runs "$1" | awk '$3 != 0' | wc -l)
    ((sounding == 0))
}

# No display: no sound, a reason, status 1; --help and --version still answer.
for platform in unset "" xcb "wayland;xcb"; do
    t=$(rig_now)
    set +e
    if [[ $platform == unset ]]; then
        err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$PROG/kestrune" 2>&1 >/dev/null)
    else
        err=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM="$platform" timeout 20 "$PROG/kestrune" 2>&1 >/dev/null)
    fi
    rc=$?
    set -e
    ((rc == 1)) || fail "no display (QT_QPA_PLATFORM $platform): status $rc: $err"
    [[ $err == *"kestrune: no display to show its windows on"* ]] ||
        fail "no display (QT_QPA_PLATFORM $platform) said: $err"
    silent_since "$t" || fail "no display (QT_QPA_PLATFORM $platform): a sound: $(runs "$t")"
    [[ ! -e $socket ]] || fail "no display: the socket is left"
done
# A display named but not there (a stale session, an ssh login whose forwarding has gone, a
# socket left behind by a server that died, a compositor gone): the same word and status, in
# good time, before any sound.
stale=$RIG_DIR/stale
mkdir -p "$stale"
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$stale/wayland-9"
for case in "DISPLAY=:57" "DISPLAY=localhost:57.0" "DISPLAY=unix:57" "DISPLAY=tcp/127.0.0.1:57" \
    "WAYLAND_DISPLAY=wayland-9" "WAYLAND_DISPLAY=$stale/wayland-9" \
    "WAYLAND_DISPLAY=wayland-9 DISPLAY=:57" "QT_QPA_PLATFORM=xcb DISPLAY=:57"; do
    [[ ! -e /tmp/.X11-unix/X57 ]] || fail "an X server runs at :57 on this machine"
    t=$(rig_now)
    t_begin=${EPOCHREALTIME/./}
    set +e
    # shellcheck disable=SC2086 # the case is a list of assignments
    err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$stale" \
        PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native" $case timeout 20 "$PROG/kestrune" 2>&1 >/dev/null)
    rc=$?
    set -e
    took=$(((${EPOCHREALTIME/./} - t_begin) / 1000))
    ((rc == 1)) || fail "$case: status $rc: $err"
    [[ $err == *"kestrune: no display to show its windows on ("*")"* ]] || fail "$case said: $err"
    [[ $err != *Reinstalling* && $err != *qt.qpa* ]] || fail "$case: the toolkit spoke: $err"
    ((took < 5000)) || fail "$case: took $took ms to end"
    silent_since "$t" || fail "$case: a sound: $(runs "$t")"
    echo "$case: status $rc in $took ms: $err"
done
# The real display still does (with a stale WAYLAND_DISPLAY beside it, as in an ssh login).
t=$(rig_now)
WAYLAND_DISPLAY=$stale/wayland-9 "$PROG/kestrune" >>"$PROGRAM_LOG" 2>&1 &
PROG_PID=$!
wait_sound "$t" 10 >/dev/null || fail "no sound on the rig's display beside a stale WAYLAND_DISPLAY"
stop_program

for option in --help --version; do
    env -u DISPLAY -u WAYLAND_DISPLAY "$PROG/kestrune" "$option" >/dev/null ||
        fail "$option without a display failed"
done

# stderr a pipe whose reader has gone (kestrune 2>&1 | true): every debug line of the toolkit
# goes there, and each write fails.
mkfifo "$RIG_DIR/stderr.fifo"
exec {reader}<>"$RIG_DIR/stderr.fifo"
exec {writer}>"$RIG_DIR/stderr.fifo"
exec {reader}<&-
t=$(rig_now)
QT_LOGGING_RULES='*.debug=true' "$PROG/kestrune" >>"$PROGRAM_LOG" 2>&$writer &
PROG_PID=$!
exec {writer}>&-
wait_sound "$t" 10 >/dev/null || fail "no sound with stderr a closed pipe"
rig_tray_icon_window kestrune >/dev/null || fail "no tray icon with stderr a closed pipe"
sleep 1
prog_alive || { wait "$PROG_PID" || PROG_RC=$?; fail "ended with status ${PROG_RC:-0} while stderr is a closed pipe"; }
[[ -S $socket ]] || fail "no instance socket"
kill -TERM "$PROG_PID"
prog_wait_exit 2 || fail "still running 2 s after SIGTERM"
((PROG_RC == 0)) || fail "SIGTERM with stderr a closed pipe: status $PROG_RC"
[[ ! -e $socket ]] || fail "the socket is left after SIGTERM"

# A runtime folder that cannot be written (a read-only mount, which holds for root too): the
# start says why and takes a private folder under /tmp instead, where a second start finds
# it and hands its file over, so one player remains.
run=$RIG_DIR/run
mkdir -m 700 "$run"
fallback=/tmp/Kestrune-$(id -u)
had_fallback=0
[[ -e $fallback ]] && had_fallback=1
rig_make_tone "$RIG_DIR/b.mp3" 1000 6
in_run=(env XDG_RUNTIME_DIR="$run" PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native")
t=$(rig_now)
"${in_run[@]}" unshare -m --propagation private bash -c \
    'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && exec "$2/kestrune"' \
    read_only_runtime "$run" "$PROG" >>"$PROGRAM_LOG" 2>"$RIG_DIR/first.err" &
PROG_PID=$!
wait_sound "$t" 10 >/dev/null || fail "no sound with a read-only runtime folder: $(cat "$RIG_DIR/first.err")"
grep -qF "kestrune: the instance channel cannot be in $run: Read-only file system" "$RIG_DIR/first.err" ||
    fail "a read-only runtime folder: the start said: $(cat "$RIG_DIR/first.err")"
grep -qF "kestrune: the instance channel is in $fallback" "$RIG_DIR/first.err" ||
    fail "a read-only runtime folder: the start did not say where the channel is: $(cat "$RIG_DIR/first.err")"
t=$(rig_now)
"${in_run[@]}" timeout 20 nsenter --mount --target "$PROG_PID" "$PROG/kestrune" "$RIG_DIR/b.mp3" \
    >>"$PROGRAM_LOG" 2>&1 || fail "a read-only runtime folder: the second start did not hand over"
players=$(pgrep -fc "^$PROG/kestrune" || true)
((players == 1)) || fail "a read-only runtime folder: $players players run"
wait_for 10 bash -c "\"\$TONE_PROBE\" \"\$RIG_REC\" --from $t | awk '\$3 == 1000 { found = 1 } END { exit !found }'" ||
    fail "a read-only runtime folder: the handed file did not play: $(runs "$t")"
stop_program
[[ ! -e $fallback/Kestrune.socket ]] || fail "a read-only runtime folder: the socket is left"
((had_fallback)) || rm -rf "$fallback"

# No HOME, no XDG_CONFIG_HOME, and a program folder that cannot be written: the options live
# in a private folder under TMPDIR. Another user's folder of that name (with options naming
# their music) is refused, with status 1 before any sound; one of ours is used.
mkdir -p "$RIG_DIR/theirs"
rig_make_tone "$RIG_DIR/theirs/theirs.mp3" 1000 20
# The program's own pid: env, unshare and bash each replace themselves with the next.
no_home=(env -u HOME -u XDG_CONFIG_HOME TMPDIR="$RIG_DIR/tmp"
    unshare -m --propagation private bash -c
    'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && exec "$1/kestrune"' no_home "$PROG")
mkdir -p "$RIG_DIR/tmp/kestrune-$(id -u)"
printf '[Options]\nmp3dir=%s\next=mp3\nRunOnStartUp=No\nAssociateWithFiles=No\n' "$RIG_DIR/theirs" \
    >"$RIG_DIR/tmp/kestrune-$(id -u)/options.ini"
chmod 700 "$RIG_DIR/tmp/kestrune-$(id -u)"
chown -R 65534:65534 "$RIG_DIR/tmp/kestrune-$(id -u)"
mv "$PROG/options.ini" "$RIG_DIR/ours.ini"
t=$(rig_now)
set +e
err=$(timeout 20 "${no_home[@]}" 2>&1 >/dev/null)
rc=$?
set -e
((rc == 1)) || fail "another user's options folder: status $rc: $err"
[[ $err == *"kestrune: nowhere to keep the options"*"belongs to another user"* ]] ||
    fail "another user's options folder: it said: $err"
silent_since "$t" || fail "another user's options folder: a sound: $(runs "$t")"

rm -rf "$RIG_DIR/tmp/kestrune-$(id -u)"
mkdir -m 700 "$RIG_DIR/tmp/kestrune-$(id -u)"
cp "$RIG_DIR/ours.ini" "$RIG_DIR/tmp/kestrune-$(id -u)/options.ini"
t=$(rig_now)
"${no_home[@]}" >>"$PROGRAM_LOG" 2>&1 &
PROG_PID=$!
read -r _ f < <(wait_sound "$t" 10) || fail "no sound with the options in our own folder"
((f == 440)) || fail "with the options in our own folder, $f Hz played, not 440 Hz"
[[ ! -e $PROG/options.ini ]] || fail "options.ini was written into the read-only program folder"
stop_program
echo "PASS: no display refused before any sound (status 1); a closed stderr played on and ended with status 0; a read-only runtime folder said so and a second start handed over; another user's options folder refused, our own used"
