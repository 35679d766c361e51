#!/usr/bin/env bash
# Installs the build to a temporary prefix (whose path holds a blank, a quote, "%" and "$"),
# checks what the install put where, then runs the installed `kestrune` command as an
# unprivileged user, who cannot write the program folder: the options must land in that
# user's XDG config folder, naming the skin beside the installed program.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
source "$KESTRUNE_SOURCE/scripts/rig.sh" # for rig_make_tone only

USER_NAME=nobody
GROUP_NAME=$(id -gn "$USER_NAME")
WORK=$(mktemp -d /tmp/kestrune-install.XXXXXX)
PROGRAM_LOG=$WORK/program.log
trap 'stop_program; rm -rf "$WORK"' EXIT

chmod 755 "$WORK"
PREFIX="$WORK/pre \"fix\" 100% \$x"
cmake --install "$KESTRUNE_BUILD_DIR" --prefix "$PREFIX" >"$WORK/install.log" 2>&1 ||
    fail "cmake --install: $(cat "$WORK/install.log")"

# What the install put where.
FOLDER="$PREFIX/lib/kestrune"
for f in kestrune Readme.txt skin_default.jpg; do
    [[ -f $FOLDER/$f ]] || fail "$FOLDER/$f is missing"
done
[[ -x $FOLDER/kestrune ]] || fail "the program is not executable"
[[ -L $PREFIX/bin/kestrune && $(readlink -f "$PREFIX/bin/kestrune") == "$FOLDER/kestrune" ]] ||
    fail "bin/kestrune is not a link to the program"
[[ $("$PREFIX/bin/kestrune" --version) == "kestrune 2.8" ]] || fail "the command does not run"
DESKTOP="$PREFIX/share/applications/org.kestrune.Kestrune.desktop"
desktop-file-validate "$DESKTOP" || fail "the desktop entry is not valid: $(cat "$DESKTOP")"
grep -qxF 'MimeType=audio/mpeg;audio/flac;audio/ogg;audio/x-vorbis+ogg;audio/x-opus+ogg;audio/x-wavpack;audio/x-wav;audio/x-aiff;audio/mp4;audio/x-m4a;audio/aac;' "$DESKTOP" || fail "no MIME type in the desktop entry"
grep -qxF 'Exec="'"$WORK"'/pre \\"fix\\" 100%% \\$x/lib/kestrune/kestrune" %f' "$DESKTOP" ||
    fail "the desktop entry's command: $(grep Exec "$DESKTOP")"
grep -qxF 'Icon=org.kestrune.Kestrune' "$DESKTOP" || fail "no icon in the desktop entry"
for size in 16 32 48 256; do
    icon="$PREFIX/share/icons/hicolor/${size}x$size/apps/org.kestrune.Kestrune.png"
    [[ $(identify -format '%wx%h' "$icon" 2>/dev/null) == "${size}x$size" ]] ||
        fail "no $size px icon at $icon"
done

# The installed command, as an unprivileged user with a private home and a song in its
# Documents folder (the default song folder).
USER_HOME="$WORK/home"
mkdir -p "$USER_HOME/Documents" "$WORK/run"
rig_make_tone "$USER_HOME/Documents/song.mp3" 440 3
chown -R "$USER_NAME:$GROUP_NAME" "$USER_HOME" "$WORK/run"
chmod 700 "$WORK/run"
setpriv --reuid="$USER_NAME" --regid="$GROUP_NAME" --clear-groups \
    env -i HOME="$USER_HOME" XDG_RUNTIME_DIR="$WORK/run" PATH="$PREFIX/bin:/usr/bin:/bin" \
    QT_QPA_PLATFORM=offscreen KESTRUNE_AUDIO=null \
    kestrune >"$PROGRAM_LOG" 2>&1 &
PROG_PID=$!

OPTIONS="$USER_HOME/.config/kestrune/options.ini"
wait_for 15 test -s "$OPTIONS" || fail "no options file in the user's XDG config folder"
sleep 1
kill -0 "$PROG_PID" 2>/dev/null || fail "the program ended"
[[ ! -e $FOLDER/options.ini ]] || fail "an options file was written into the program folder"
[[ $(stat -c %U "$OPTIONS") == "$USER_NAME" ]] || fail "the options file is not the user's"
grep -qxF $'skin='"$FOLDER/skin_default.jpg"$'\r' "$OPTIONS" ||
    fail "the default skin is not the installed one: $(cat -A "$OPTIONS")"
grep -qxF $'mp3dir='"$USER_HOME/Documents"$'\r' "$OPTIONS" ||
    fail "the song folder is not the user's Documents: $(cat -A "$OPTIONS")"
[[ $(readlink "/proc/$PROG_PID/exe") == "$FOLDER/kestrune" ]] || fail "another program runs"

kill -TERM "$PROG_PID"
wait_for 10 sh -c "! kill -0 $PROG_PID" || fail "the program did not end on SIGTERM"
wait "$PROG_PID" 2>/dev/null || true
PROG_PID=""
echo "PASS"
