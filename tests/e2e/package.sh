#!/usr/bin/env bash
# The Debian package: scripts/package.sh builds kestrune_<version>_<arch>.deb; its Depends name
# the package of every library the program and its gui module link; dpkg installs it
# on this machine (which must not have kestrune installed already); /usr/bin/kestrune
# answers --version and plays a song on the rig's desktop, keeping its options in the
# user's config folder; dpkg --purge then leaves none of its files or folders behind.
set -euo pipefail
source "$(dirname "$0")/program_lib.sh"

status=$(dpkg-query -W -f='${Status}' kestrune 2>/dev/null || true)
[[ -z $status || $status == *not-installed* ]] ||
    fail "kestrune is already installed here ($status); this test installs and removes it"

# dpkg_run LOG ARG...: dpkg, waiting at most 120 s for the package database that another
# dpkg or apt-get on this machine holds.
dpkg_run() {
    local log=$1 deadline=$((SECONDS + 120))
    shift
    until dpkg "$@" >"$log" 2>&1; do
        grep -q 'lock' "$log" && ((SECONDS < deadline)) || return 1
        sleep 1
    done
}

WORK=$(mktemp -d /tmp/kestrune-package.XXXXXX)
INSTALLED=0
cleanup() {
    stop_program
    if ((INSTALLED)); then dpkg_run "$WORK/cleanup.log" --purge kestrune || true; fi
    rig_stop
    rm -rf "$WORK"
}
trap cleanup EXIT

DEB=$("$KESTRUNE_SOURCE/scripts/package.sh" "$KESTRUNE_BUILD_DIR" "$WORK") ||
    fail "scripts/package.sh failed"
version=$(sed -n 's/^project(Kestrune VERSION \([0-9.]*\).*/\1/p' "$KESTRUNE_SOURCE/CMakeLists.txt")
[[ $(basename "$DEB") == "kestrune_${version}_$(dpkg --print-architecture).deb" ]] ||
    fail "the package is called $(basename "$DEB")"
echo "package: $(basename "$DEB"), $(stat -c %s "$DEB") bytes"
depends=$(dpkg-deb -f "$DEB" Depends)
echo "Depends: $depends"

# package_of FILE: the package that holds FILE, under any of its names (a merged /usr gives
# each library two, and dpkg knows one of them).
package_of() {
    local real candidate owner
    real=$(readlink -f "$1")
    for candidate in "$1" "$real" "${1#/usr}" "/usr$1" "${real#/usr}" "/usr$real"; do
        owner=$(dpkg -S "$candidate" 2>/dev/null) || continue
        sed -n '1s/:.*//p' <<<"$owner"
        return 0
    done
    return 0
}

# depended PACKAGE: PACKAGE is named in Depends, or is a dependency of one named there (as
# the shared library's symbols file may name a package that pulls in the one holding it).
depended() {
    local named
    named=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends")
    grep -qxF "$1" <<<"$named" && return 0
    local p theirs
    for p in $named; do
        theirs=$(dpkg-query -W -f='${Depends}' "$p" 2>/dev/null) || continue
        sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$theirs" | grep -xF "$1" >/dev/null && return 0
    done
    return 1
}

# Every library that the program or its modules link comes from a package named in Depends.
libraries=$(ldconfig -p)
contents=$WORK/contents
mkdir "$contents"
dpkg-deb -x "$DEB" "$contents"
for binary in "$contents/usr/lib/kestrune/kestrune" "$contents/usr/lib/kestrune/kestrune-gui.so" \
    "$contents/usr/lib/kestrune/kestrune-ffmpeg.so"; do
    for soname in $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        path=$(awk -v n="$soname" '$1 == n && /x86-64|64bit|AArch64/ { print $NF; exit }' <<<"$libraries")
        [[ -n $path ]] || path=$(awk -v n="$soname" '$1 == n { print $NF; exit }' <<<"$libraries")
        [[ -n $path ]] || fail "$soname, linked by $(basename "$binary"), is not on this machine"
        owner=$(package_of "$path")
        [[ -n $owner ]] || fail "no package holds $path"
        depended "$owner" ||
            fail "$soname (package $owner) is linked by $(basename "$binary") but not in Depends"
    done
done
[[ $(dpkg-deb -f "$DEB" Package) == kestrune ]] || fail "the package's name"

dpkg_run "$WORK/install.log" -i "$DEB" || fail "dpkg -i: $(cat "$WORK/install.log")"
INSTALLED=1
mapfile -t files < <(dpkg -L kestrune)
for f in /usr/lib/kestrune/kestrune /usr/lib/kestrune/kestrune-gui.so \
    /usr/lib/kestrune/kestrune-ffmpeg.so /usr/lib/kestrune/Readme.txt /usr/lib/kestrune/skin_default.jpg; do
    [[ -f $f ]] || fail "$f is not installed"
done
for f in /usr/share/applications/org.kestrune.Kestrune.desktop \
    /usr/share/metainfo/org.kestrune.Kestrune.metainfo.xml \
    /usr/share/icons/hicolor/scalable/apps/org.kestrune.Kestrune.svg \
    /usr/share/icons/hicolor/32x32/apps/org.kestrune.Kestrune.png /usr/share/man/man1/kestrune.1.gz; do
    [[ -f $f ]] || fail "$f is not installed"
done
man -w kestrune >/dev/null 2>&1 || fail "man does not find the installed kestrune.1"
[[ -L /usr/bin/kestrune && $(readlink -f /usr/bin/kestrune) == /usr/lib/kestrune/kestrune ]] ||
    fail "/usr/bin/kestrune is not a link to the program"
[[ $(/usr/bin/kestrune --version) == "kestrune $version" ]] ||
    fail "/usr/bin/kestrune --version says $(/usr/bin/kestrune --version)"

# The installed program, started as the desktop's menu would, plays a song of the user's
# Documents folder (the default song folder) through the rig's sound server.
prog_rig
trap cleanup EXIT # the rig's own trap would leave the package installed on a failure
mkdir -p "$HOME/Documents"
rig_make_tone "$HOME/Documents/song.mp3" 550 4
rig_check || fail "the rig's services could not be started again"
PROG_T0=$(rig_now)
/usr/bin/kestrune >>"$PROGRAM_LOG" 2>&1 &
PROG_PID=$!
first=$(wait_sound "$PROG_T0" 15) || fail "no sound within 15 s of the start"
read -r at freq <<<"$first"
[[ $freq == 550 ]] || fail "the sound is $freq Hz, not the song's 550 Hz"
[[ $(readlink "/proc/$PROG_PID/exe") == /usr/lib/kestrune/kestrune ]] || fail "another program runs"
OPTIONS=$HOME/.config/kestrune/options.ini
[[ -s $OPTIONS ]] || fail "no options file in the user's config folder"
[[ ! -e /usr/lib/kestrune/options.ini ]] || fail "the program wrote options.ini into /usr/lib/kestrune"
grep -qxF $'skin=/usr/lib/kestrune/skin_default.jpg\r' "$OPTIONS" ||
    fail "the default skin is not the installed one: $(cat -A "$OPTIONS")"
kill -TERM "$PROG_PID"
prog_wait_exit 10 || fail "the program did not end on SIGTERM"
PROG_PID=""

dpkg_run "$WORK/remove.log" --purge kestrune || fail "dpkg --purge: $(cat "$WORK/remove.log")"
INSTALLED=0
grep -i warning "$WORK/remove.log" && fail "dpkg --purge warned"
status=$(dpkg-query -W -f='${Status}' kestrune 2>/dev/null || true)
[[ -z $status || $status == *not-installed* ]] || fail "still known to dpkg after --purge: $status"
for f in "${files[@]}"; do
    case $f in
    /usr/lib/kestrune* | /usr/bin/kestrune | */kestrune.* | */org.kestrune.Kestrune.*)
        [[ ! -e $f && ! -L $f ]] || fail "$f is left after --purge"
        ;;
    esac
done
[[ ! -e /usr/lib/kestrune ]] || fail "/usr/lib/kestrune is left after --purge: $(ls -A /usr/lib/kestrune)"
echo "PASS: $(basename "$DEB") installed, played $freq Hz from /usr/bin/kestrune, purged"
