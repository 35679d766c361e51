# Helpers for every end-to-end script (sourced): failing with the program's output, bounded
# waits, stopping the program, and finding and clicking its windows on an X desktop.
#
# PROGRAM_LOG: the program's output file, shown when a check fails.
# PROG_PID: the program's process id, ended by stop_program.
# FAIL_HOOKS: functions that fail runs (their output goes to stderr) before it ends the script,
# for more evidence (a recording, a screenshot).

FAIL_HOOKS=()

fail() {
    echo "FAIL: $*" >&2
    if [[ -n ${PROGRAM_LOG:-} && -f $PROGRAM_LOG ]]; then
        echo "--- program output" >&2
        cat "$PROGRAM_LOG" >&2
    fi
    local hook
    for hook in "${FAIL_HOOKS[@]}"; do
        "$hook" >&2 || true
    done
    exit 1
}

# wait_for SECONDS COMMAND...: bounded wait until COMMAND succeeds (its output is dropped).
wait_for() {
    local limit=$1
    shift
    local deadline=$((${EPOCHREALTIME/./} + limit * 1000000))
    until "$@" >/dev/null 2>&1; do
        ((${EPOCHREALTIME/./} < deadline)) || return 1
        sleep 0.05
    done
}

# stop_program: ends PROG_PID (SIGTERM, then SIGKILL after 5 s) if it still runs.
stop_program() {
    if [[ -n ${PROG_PID:-} ]] && kill -0 "$PROG_PID" 2>/dev/null; then
        kill -TERM "$PROG_PID"
        local _
        for _ in $(seq 100); do
            kill -0 "$PROG_PID" 2>/dev/null || break
            sleep 0.05
        done
        kill -0 "$PROG_PID" 2>/dev/null && kill -KILL "$PROG_PID"
        wait "$PROG_PID" 2>/dev/null || true
    fi
    PROG_PID=""
}

# window_named TITLE: the id of the visible window with exactly this title.
window_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }

# main_window: the id of the program's visible window of 552 x 123 pixels.
main_window() {
    local id
    for id in $(xdotool search --onlyvisible --classname '^kestrune$' 2>/dev/null); do
        xwininfo -id "$id" 2>/dev/null | grep -q 'geometry 552x123' && {
            echo "$id"
            return 0
        }
    done
    return 1
}

# click_in WINDOW X Y: a left click at client coordinates of WINDOW (no window manager, so
# the window's position is its client area's).
click_in() {
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + $2)) $((Y + $3)) click 1
}

# open_from_tray ICON: the tray menu's "Open" (the item above the last one) shows the main
# window.
open_from_tray() {
    xdotool mousemove --window "$1" 11 15 click 3
    sleep 0.7
    xdotool key Up Up Return
    wait_for 10 main_window || fail "the main window did not show"
}
