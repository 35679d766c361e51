#!/usr/bin/env bash
# An installed program whose windows module cannot be used: missing, not a library, or one
# that carries its own copy of the program's classes. The first song has started by then; the
# program says on stderr what is wrong, stops the song and ends with status 1 (no crash).
# Usage: windows_module_refused.sh BUILD_DIR COPY_MODULE
set -euo pipefail
build=$1 copy_module=$2
source "$(dirname "$0")/../e2e/lib.sh"
source "$(dirname "$0")/../../scripts/rig.sh"

WORK=$(mktemp -d /tmp/kestrune-module.XXXXXX)
trap 'stop_program; rm -rf "$WORK"' EXIT
PROGRAM_LOG=$WORK/program.log
cmake --install "$build" --prefix "$WORK/prefix" >"$WORK/install.log" 2>&1 ||
    fail "cmake --install: $(cat "$WORK/install.log")"
FOLDER=$WORK/prefix/lib/kestrune
MODULE=$FOLDER/kestrune-windows.so
[[ -f $MODULE ]] || fail "the module was not installed"
mkdir -p "$WORK/music" "$WORK/home" "$WORK/run"
chmod 700 "$WORK/run"
rig_make_tone "$WORK/music/song.mp3" 440 30
printf '[Options]\r\nmp3dir=%s\r\next=mp3\r\nskin=%s\r\nIncSubFold=Yes\r\nNotRepeatSongs=Yes\r\nRunOnStartUp=No\r\nAssociateWithFiles=No\r\n' \
    "$WORK/music" "$FOLDER/skin_default.jpg" >"$FOLDER/options.ini"
mv "$MODULE" "$WORK/module.so"

# case NAME MESSAGE_PATTERN: the installed program (through its command) with the module as
# the case left it.
run_case() {
    local name=$1 pattern=$2 wav=$WORK/$1.wav
    : >"$PROGRAM_LOG"
    env -i HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen \
        KESTRUNE_AUDIO="wav:$wav" "$WORK/prefix/bin/kestrune" >"$PROGRAM_LOG" 2>&1 &
    PROG_PID=$!
    prog_ended() { ! kill -0 "$PROG_PID" 2>/dev/null; }
    wait_for 10 prog_ended || fail "$name: the program still runs"
    local status=0
    wait "$PROG_PID" || status=$?
    PROG_PID=""
    ((status == 1)) || fail "$name: exit status $status, not 1"
    grep -q "^kestrune: .*$pattern" "$PROGRAM_LOG" || fail "$name: no message matching '$pattern'"
    # The song had started, and was stopped: its output was closed, so the WAV file's header
    # holds the length of what was written (a crash leaves it open).
    [[ -f $wav ]] || fail "$name: the song did not start before the module was loaded"
    local size riff
    size=$(stat -c %s "$wav")
    riff=$(od -An -tu4 -j4 -N4 "$wav" | tr -d ' ')
    ((riff == size - 8)) || fail "$name: the song's output was not closed (RIFF size $riff, file $size)"
}

run_case missing "kestrune-windows.so: cannot open shared object file"
printf 'not a library\n' >"$MODULE"
run_case "not a library" "cannot load the windows: .*kestrune-windows.so"
cp "$copy_module" "$MODULE"
run_case "own copy" "kestrune-windows.so carries its own copy of the program's classes"
# The real module is used again: the program runs (until it is ended).
mv "$WORK/module.so" "$MODULE"
: >"$PROGRAM_LOG"
env -i HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen \
    KESTRUNE_AUDIO="wav:$WORK/real.wav" "$WORK/prefix/bin/kestrune" >"$PROGRAM_LOG" 2>&1 &
PROG_PID=$!
sleep 2
kill -0 "$PROG_PID" 2>/dev/null || fail "the program with its module ended: $(cat "$PROGRAM_LOG")"
stop_program
echo "PASS"
