# Helpers for the program's end-to-end tests (sourced): those of lib.sh, the rig of
# scripts/rig.sh, a private program folder with its own options.ini, a music folder of sine
# tones, and the program run in the background as a person would start it.
# Needs KESTRUNE_BIN, TONE_PROBE and KESTRUNE_SOURCE from ctest.

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$KESTRUNE_SOURCE/scripts/rig.sh"

# A failure also shows what the recording holds.
show_recording() {
    if [[ -n ${RIG_DIR:-} && -n ${RIG_REC:-} && -f $RIG_REC ]]; then
        echo "--- recording"
        "$TONE_PROBE" "$RIG_REC"
    fi
}
FAIL_HOOKS+=(show_recording)

# prog_rig [--audio-only]: the rig, with the program's output going to PROGRAM_LOG; the program
# (PROG_PID) is stopped before the rig when the script ends.
prog_rig() {
    rig_start "$@" || fail "the rig did not start"
    trap 'stop_program; rig_stop' EXIT
    PROGRAM_LOG=$RIG_DIR/program.log
    : >"$PROGRAM_LOG"
}

# prog_a11y: the desktop's accessibility bus (AT-SPI) in the rig's session, switched on, so that
# the program speaks it; it ends after the program and before the rig when the script ends.
prog_a11y() {
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$RIG_DIR/a11y.log" 2>&1 &
    A11Y_PID=$!
    trap 'stop_program; kill "$A11Y_PID" 2>/dev/null; wait "$A11Y_PID" 2>/dev/null; rig_stop' EXIT
    wait_for 10 gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
        --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' ||
        fail "the accessibility bus did not start: $(cat "$RIG_DIR/a11y.log")"
}

# prog_folder FOLDER [FILE...]: FOLDER becomes PROG, a program folder holding a copy of the
# program and its modules, and of the named files found beside it (by default Readme.txt and
# skin_default.jpg).
prog_folder() {
    PROG=$1
    shift
    (($#)) || set -- Readme.txt skin_default.jpg
    mkdir -p "$PROG"
    cp "$KESTRUNE_BIN" "$PROG/kestrune"
    cp "$(dirname "$KESTRUNE_BIN")"/*.so "$PROG/"
    local f
    for f; do
        if [[ -f $(dirname "$KESTRUNE_BIN")/$f ]]; then
            cp "$(dirname "$KESTRUNE_BIN")/$f" "$PROG/"
        fi
    done
}

# prog_setup [--audio-only]: the rig, then PROG (the program folder) and MUSIC (empty).
prog_setup() {
    prog_rig "$@"
    prog_folder "$RIG_DIR/prog"
    MUSIC=$RIG_DIR/music
    mkdir -p "$MUSIC"
}

# prog_options [NOT_REPEAT Yes|No] [INC_SUB_FOLD Yes|No]: options.ini naming MUSIC.
prog_options() {
    printf '[Options]\r\n\r\nmp3dir=%s\r\next=mp3\r\nskin=%s\r\nIncSubFold=%s\r\nNotRepeatSongs=%s\r\nRunOnStartUp=No\r\nAssociateWithFiles=No\r\n' \
        "$MUSIC" "$PROG/skin_default.jpg" "${2:-Yes}" "${1:-Yes}" >"$PROG/options.ini"
}

# prog_start [ARG...]: starts the program; PROG_PID and PROG_T0 (recording time) are set.
# A service of the rig that has died meanwhile is started again first. With BENCH_CORE set
# (a benchmark's timing core) the program runs on that core alone.
prog_start() {
    rig_check || fail "the rig's services could not be started again"
    PROG_T0=$(rig_now)
    ${BENCH_CORE:+taskset -c "$BENCH_CORE"} "$PROG/kestrune" "$@" >>"$PROGRAM_LOG" 2>&1 &
    PROG_PID=$!
}

prog_alive() { kill -0 "$PROG_PID" 2>/dev/null; }

# prog_wait_exit SECONDS: true when the program ended within SECONDS; PROG_RC is its status.
prog_wait_exit() {
    local limit=$1 deadline
    deadline=$((${EPOCHREALTIME/./} + $(awk -v s="$limit" 'BEGIN { printf "%d", s * 1000000 }')))
    while prog_alive; do
        ((${EPOCHREALTIME/./} < deadline)) || return 1
        sleep 0.02
    done
    PROG_RC=0
    wait "$PROG_PID" || PROG_RC=$?
    return 0
}

# runs FROM [TO]: the recording's runs of sound ("START END FREQ") between two moments.
runs() {
    "$TONE_PROBE" "$RIG_REC" --from "$1" ${2:+--to "$2"}
}

# wait_sound FROM LIMIT: waits until a sounding run starts after FROM (recording time);
# prints "START FREQ" of the first one.
wait_sound() {
    local from=$1 limit=$2 deadline line
    deadline=$((${EPOCHREALTIME/./} + limit * 1000000))
    while ((${EPOCHREALTIME/./} < deadline)); do
        line=$(runs "$from" | awk '$3 != 0 { print $1, $3; exit }')
        if [[ -n $line ]]; then
            echo "$line"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# at_least A B / near A B TOLERANCE: comparisons of decimal numbers.
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }
near() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; exit !(d <= t && d >= -t) }'; }
add() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f\n", a + b }'; }

# The windows of the program that are mapped, apart from its tray icon.
visible_windows() {
    local icon=${1:-none} w
    for w in $(xdotool search --onlyvisible --class kestrune 2>/dev/null); do
        [[ $(printf '0x%x' "$w") == "$icon" ]] || echo "$w"
    done
}

# error_report_window: the id of a mapped error report of the program, a window captioned with
# the application title (failing when there is none).
error_report_window() {
    local id
    for id in $(xdotool search --onlyvisible --classname '^kestrune$' 2>/dev/null); do
        [[ $(xdotool getwindowname "$id") == Kestrune ]] && { echo "$id"; return 0; }
    done
    return 1
}

# song_only_after_report T_CLOSED: with the program stopped, the recording (finished here) holds
# no 440 Hz before the error report was closed at T_CLOSED and a song of it after.
song_only_after_report() {
    local t_closed=$1
    rig_pulse_kill
    "$TONE_PROBE" "$RIG_REC" >"$RIG_DIR/runs"
    echo "report closed at $t_closed s; runs: $(tr '\n' ';' <"$RIG_DIR/runs")"
    awk -v t="$t_closed" '$3 == 440 && $1 < t - 0.3 {found = 1} END {exit found}' "$RIG_DIR/runs" ||
        fail "sound before the report was closed"
    awk -v t="$t_closed" '$3 == 440 && $1 > t - 0.3 && $2 - $1 > 1.5 {found = 1} END {exit !found}' \
        "$RIG_DIR/runs" || fail "no song after the report was closed"
}

# caption WINDOW: the window's title as the desktop shows it (_NET_WM_NAME, else WM_NAME).
caption() {
    local name
    name=$(xprop -id "$1" _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME([A-Z0-9_]*) = "\(.*\)"$/\1/p')
    [[ -n $name ]] || name=$(xprop -id "$1" WM_NAME 2>/dev/null | sed -n 's/^WM_NAME([A-Z0-9_]*) = "\(.*\)"$/\1/p')
    printf '%s\n' "$name"
}

# wait_window NAME_REGEX SECONDS: the id of a mapped window whose title matches.
wait_window() {
    local deadline=$((${EPOCHREALTIME/./} + $2 * 1000000)) w
    while ((${EPOCHREALTIME/./} < deadline)); do
        w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
        if [[ -n $w ]]; then
            echo "$w"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# icon_present: the program's tray icon is embedded in trayer's panel now.
icon_present() { rig__find_icon kestrune >/dev/null; }
