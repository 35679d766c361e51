#!/usr/bin/env bash
# An installed program whose gui module cannot be used: missing, not a library, cut short,
# or one that carries its own copy of the program's classes. The first song has started by
# then; the program says on stderr what is wrong, naming the file, stops the song and ends with
# status 1 (no crash). The module used is always the one beside the program, opened by its
# full path: not one that LD_LIBRARY_PATH or the current folder offers, nor the build's for a
# copy of the program folder; and no library is looked for in the folder the program starts
# from (no run path entry of the build or the install is empty or relative).
# Usage: windows_module_refused.sh BUILD_DIR COPY_MODULE PLANTED_LIBRARY
set -euo pipefail
build=$1 copy_module=$2 planted_library=$3
source "$(dirname "$0")/../../e2e/lib.sh"
source "$(dirname "$0")/../../../scripts/rig.sh"

WORK=$(mktemp -d /tmp/kestrune-module.XXXXXX)
trap 'stop_program; rm -rf "$WORK"' EXIT
PROGRAM_LOG=$WORK/program.log
cmake --install "$build" --prefix "$WORK/prefix" >"$WORK/install.log" 2>&1 ||
    fail "cmake --install: $(cat "$WORK/install.log")"
FOLDER=$WORK/prefix/lib/kestrune
MODULE=$FOLDER/kestrune-gui.so
[[ -f $MODULE ]] || fail "the module was not installed"
mkdir -p "$WORK/music" "$WORK/home" "$WORK/run"
chmod 700 "$WORK/run"
rig_make_tone "$WORK/music/song.mp3" 440 30
printf '[Options]\r\nmp3dir=%s\r\next=mp3\r\nskin=%s\r\nIncSubFold=Yes\r\nNotRepeatSongs=Yes\r\nRunOnStartUp=No\r\nAssociateWithFiles=No\r\n' \
    "$WORK/music" "$FOLDER/skin_default.jpg" >"$FOLDER/options.ini"
mv "$MODULE" "$WORK/module.so"

# Every run path entry of the build's and the install's programs, modules and test programs is
# absolute or starts at $ORIGIN: an empty or relative one names the folder the program is
# started from.
while IFS= read -r file; do
    [[ $(head -c 4 "$file" 2>/dev/null) == $'\x7fELF' ]] || continue
    while IFS= read -r paths; do
        IFS=: read -r -a entries <<<"$paths:"
        ((${#entries[@]})) || entries=("")
        for entry in "${entries[@]}"; do
            [[ $entry == /* || $entry == '$ORIGIN'* ]] ||
                fail "$file: the run path [$paths] has an empty or relative entry '$entry'"
        done
    done < <(readelf -d "$file" | sed -n 's/.*Library r\(un\)\{0,1\}path: \[\(.*\)\]$/\2/p')
done < <(find "$build/kestrune" "$build/tests" "$FOLDER" -maxdepth 1 -type f)

# A library planted as libmpg123.so.0 in the folder the program is started from is not loaded
# (it would say so and end the program with status 99).
mkdir -p "$WORK/planted"
cp "$planted_library" "$WORK/planted/libmpg123.so.0"
for program in "$build/kestrune/kestrune" "$FOLDER/kestrune"; do
    version=$(cd "$WORK/planted" && env -i PATH=/usr/bin:/bin "$program" --version 2>&1) ||
        fail "$program --version started in a folder with a planted library: $version"
    [[ $version != *planted* ]] || fail "$program loaded the planted library: $version"
done

# case NAME MESSAGE_PATTERN [PROGRAM]: the program (by default the installed one, through its
# command) with the module as the case left it.
run_case() {
    local name=$1 pattern=$2 program=${3:-$WORK/prefix/bin/kestrune} wav=$WORK/$1.wav
    : >"$PROGRAM_LOG"
    env -i HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen \
        KESTRUNE_AUDIO="wav:$wav" "$program" >"$PROGRAM_LOG" 2>&1 &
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

# runs_with_module NAME [VAR=VALUE...]: the installed program, started from $WORK/decoy with
# these variables, runs with its own module (until it is ended).
runs_with_module() {
    local name=$1
    shift
    : >"$PROGRAM_LOG"
    (cd "$WORK/decoy" && exec env -i HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" \
        PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen KESTRUNE_AUDIO="wav:$WORK/real.wav" "$@" \
        "$WORK/prefix/bin/kestrune") >"$PROGRAM_LOG" 2>&1 &
    PROG_PID=$!
    sleep 2
    kill -0 "$PROG_PID" 2>/dev/null || fail "$name: the program with its module ended"
    grep -q 'cannot load the windows\|own copy' "$PROGRAM_LOG" && fail "$name: a module was refused"
    stop_program
}

run_case missing "cannot load the windows: $MODULE: No such file or directory"
printf 'not a library\n' >"$MODULE"
run_case "not a library" "cannot load the windows: $MODULE: too short for a library"
# Cut short within what is mapped (touching the missing pages would end the program with
# SIGBUS), and past it (where its section headers were).
loaded_end=0
while read -r offset size; do
    ((offset + size > loaded_end)) && loaded_end=$((offset + size))
done < <(readelf -lW "$WORK/module.so" | awk '$1 == "LOAD" { print $2, $5 }')
((loaded_end > 0)) || fail "the module has no loaded segments"
head -c $((loaded_end / 2)) "$WORK/module.so" >"$MODULE"
run_case "cut short in its loaded part" "cannot load the windows: $MODULE: .*cut short"
head -c $((loaded_end + ($(stat -c %s "$WORK/module.so") - loaded_end) / 2)) "$WORK/module.so" >"$MODULE"
run_case "cut short after its loaded part" "cannot load the windows: $MODULE: .*cut short"
cp "$copy_module" "$MODULE"
run_case "own copy" "kestrune-gui.so carries its own copy of the program's classes"

# The real module is used again: the program runs, whatever module LD_LIBRARY_PATH (an empty
# element, the current folder, included) offers.
mv "$WORK/module.so" "$MODULE"
mkdir -p "$WORK/decoy"
cp "$copy_module" "$WORK/decoy/kestrune-gui.so"
runs_with_module "no decoy"
runs_with_module "decoy on LD_LIBRARY_PATH" LD_LIBRARY_PATH="$WORK/decoy"
runs_with_module "decoy in the current folder" LD_LIBRARY_PATH=":/nonexistent"

# A copy of the build's program folder uses its own module, not the build's: without a usable
# one of its own it is refused, wherever it is started from.
COPY=$WORK/copy
cp -r "$build/kestrune" "$COPY"
printf '[Options]\r\nmp3dir=%s\r\next=mp3\r\nskin=%s\r\nIncSubFold=Yes\r\nNotRepeatSongs=Yes\r\nRunOnStartUp=No\r\nAssociateWithFiles=No\r\n' \
    "$WORK/music" "$COPY/skin_default.jpg" >"$COPY/options.ini"
printf 'not a library\n' >"$COPY/kestrune-gui.so"
run_case "copy without its module" "cannot load the windows: $COPY/kestrune-gui.so" "$COPY/kestrune"
echo "PASS"
