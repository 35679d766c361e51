#!/usr/bin/env bash
# The Options command of an installed program (`cmake --install`), run by an unprivileged user
# who cannot write the program folder, on the rig's desktop:
# - options.ini deleted while the program runs, then Options and Cancel (and later Ok): the
#   file written again names the installed program's skin, as at start-up;
# - the program file replaced while it runs (as a package upgrade does), then "Associate with
#   mp3 files" and Ok: the association starts the installed command, not "... (deleted)";
# - update-desktop-database is slow (it waits for the test): the tray answers at once all the
#   same, and once the command ends no zombie is left.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
source "$KESTRUNE_SOURCE/scripts/rig.sh"

USER_NAME=nobody
GROUP_NAME=$(id -gn "$USER_NAME")
WORK=$(mktemp -d /tmp/kestrune-installed.XXXXXX)
PROGRAM_LOG=$WORK/program.log
trap 'stop_program; rig_stop; rm -rf "$WORK"' EXIT
chmod 755 "$WORK"
PREFIX="$WORK/pre fix"
cmake --install "$KESTRUNE_BUILD_DIR" --prefix "$PREFIX" >"$WORK/install.log" 2>&1 ||
    fail "cmake --install: $(cat "$WORK/install.log")"
FOLDER="$PREFIX/lib/kestrune"

rig_start || fail "the rig did not start"
trap 'touch "$WORK/release"; stop_program; rig_stop; rm -rf "$WORK"' EXIT

# The user's own home with a song in Documents (the default song folder), and a slow
# update-desktop-database first in the PATH.
USER_HOME="$WORK/home"
mkdir -p "$USER_HOME/Documents" "$WORK/run" "$WORK/tools"
rig_make_tone "$USER_HOME/Documents/song.mp3" 440 30
real_update=$(command -v update-desktop-database) || fail "update-desktop-database is not installed"
# It goes on once the test has seen it running (or after a minute), however slow the machine.
printf '#!/bin/sh\nfor i in $(seq 600); do [ -e %s ] && break; sleep 0.1; done\nexec %s "$@"\n' \
    "$WORK/release" "$real_update" >"$WORK/tools/update-desktop-database"
chmod 755 "$WORK/tools/update-desktop-database"
chown -R "$USER_NAME:$GROUP_NAME" "$USER_HOME" "$WORK/run"
chmod 700 "$WORK/run"
setpriv --reuid="$USER_NAME" --regid="$GROUP_NAME" --clear-groups \
    env -i HOME="$USER_HOME" XDG_RUNTIME_DIR="$WORK/run" DISPLAY="$DISPLAY" \
    PATH="$WORK/tools:$PREFIX/bin:/usr/bin:/bin" KESTRUNE_AUDIO=null \
    kestrune >"$PROGRAM_LOG" 2>&1 &
PROG_PID=$!

OPTIONS="$USER_HOME/.config/kestrune/options.ini"
SKIN_LINE=$'skin='"$FOLDER/skin_default.jpg"$'\r'
wait_for 15 test -s "$OPTIONS" || fail "no options file in the user's XDG config folder"
icon=$(rig_tray_icon_window kestrune) || fail "no tray icon"
[[ $(readlink "/proc/$PROG_PID/exe") == "$FOLDER/kestrune" ]] || fail "another program runs"
grep -qxF "$SKIN_LINE" "$OPTIONS" || fail "the first default names another skin: $(cat -A "$OPTIONS")"

open_from_tray "$icon"
main=$(main_window)

# Opens the Options dialog through the main window's MENU; prints its window id.
open_options() {
    click_in "$main" 48 16
    sleep 0.5
    xdotool key Down Return
    wait_for 10 window_named Options || fail "the Options dialog did not open"
    window_named Options
}
options_closed() {
    wait_for 10 sh -c "! xdotool search --onlyvisible --name '^Options\$'" || fail "$1 did not close Options"
}

# ---- options.ini deleted, then Options and Cancel
rm "$OPTIONS"
dialog=$(open_options)
click_in "$dialog" 420 244 # Cancel at 384,232
options_closed Cancel
[[ -s $OPTIONS ]] || fail "no options file after Options"
grep -qxF "$SKIN_LINE" "$OPTIONS" ||
    fail "after Cancel the rewritten file names another skin: $(grep '^skin=' "$OPTIONS" | cat -A)"

# ---- the program replaced while it runs, options.ini deleted again, then the association
# switched on and Ok
cp "$FOLDER/kestrune" "$FOLDER/.kestrune.new"
mv -f "$FOLDER/.kestrune.new" "$FOLDER/kestrune"
[[ $(readlink "/proc/$PROG_PID/exe") == "$FOLDER/kestrune (deleted)" ]] ||
    fail "the kernel does not see the program as replaced: $(readlink "/proc/$PROG_PID/exe")"
rm "$OPTIONS"
dialog=$(open_options)
click_in "$dialog" 24 208 # CheckBox4, "Associate with mp3 files", at 16,200
sleep 0.2
click_in "$dialog" 325 244 # Ok at 288,232
options_closed Ok
t_ok=${EPOCHREALTIME/./}
grep -qxF "$SKIN_LINE" "$OPTIONS" ||
    fail "after Ok the rewritten file names another skin: $(grep '^skin=' "$OPTIONS" | cat -A)"
grep -qxF $'AssociateWithFiles=Yes\r' "$OPTIONS" || fail "the switch was not saved: $(cat -A "$OPTIONS")"

# The tray answers while update-desktop-database is still running: its menu opens at once.
program_windows() { xdotool search --onlyvisible --class kestrune 2>/dev/null | sort; }
before=$(program_windows)
xdotool mousemove --window "$icon" 11 15 click 3
menu=""
for _ in $(seq 40); do
    menu=$(comm -13 <(echo "$before") <(program_windows) | head -1)
    [[ -n $menu ]] && break
    sleep 0.05
done
waited=$(((${EPOCHREALTIME/./} - t_ok) / 1000))
[[ -n $menu ]] || fail "no tray menu within 2 s of Ok"
((waited < 3000)) || fail "the tray menu opened $waited ms after Ok"
pgrep -u "$USER_NAME" -f "$WORK/tools/update-desktop-database" >/dev/null ||
    fail "update-desktop-database had already ended: the check proves nothing"
xdotool key Escape
touch "$WORK/release"

ENTRY="$USER_HOME/.local/share/applications/org.kestrune.Kestrune.desktop"
[[ -f $ENTRY ]] || fail "no desktop entry for the association"
grep -qxF "Exec=\"$PREFIX/bin/kestrune\" %f" "$ENTRY" ||
    fail "the association does not start the installed command: $(grep '^Exec=' "$ENTRY")"
desktop-file-validate "$ENTRY" || fail "the desktop entry is not valid: $(cat "$ENTRY")"

# update-desktop-database ends (mimeinfo.cache names the entry) and leaves no zombie.
wait_for 20 grep -q 'audio/mpeg=org.kestrune.Kestrune.desktop;' "$USER_HOME/.local/share/applications/mimeinfo.cache" ||
    fail "update-desktop-database did not run on the applications folder"
wait_for 5 sh -c "! ps -o stat= --ppid $PROG_PID | grep -q Z" ||
    fail "a zombie is left: $(ps -o pid=,stat=,args= --ppid "$PROG_PID")"
kill -0 "$PROG_PID" 2>/dev/null || fail "the program ended"
echo "PASS: skin line kept after Cancel and Ok, association starts $PREFIX/bin/kestrune, tray menu $waited ms after Ok"
