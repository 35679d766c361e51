#!/usr/bin/env bash
# Builds the Debian package kestrune_<version>_<arch>.deb from a build folder (the first
# argument, build/ by default) into the folder named by the second (the build folder by
# default), and prints the package's path.
#
# CPack's DEB generator makes it from the project's install rules, the same ones that
# `cmake --install` runs, so the package cannot drift from an install; dpkg-shlibdeps (package
# dpkg-dev) works out Depends from the libraries actually linked.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
out=${2:-$build}
mkdir -p "$out"
out=$(cd "$out" && pwd)

[[ -f $build/CPackConfig.cmake ]] || {
    echo "package.sh: $build is not a configured build folder" >&2
    exit 1
}
command -v dpkg-shlibdeps >/dev/null || {
    echo "package.sh: dpkg-shlibdeps is missing (package dpkg-dev)" >&2
    exit 1
}
cmake --build "$build" --target kestrune kestrune_gui kestrune_manual >/dev/null
work=$(mktemp -d "$out/.package.XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || {
    cat "$work/cpack.log" >&2
    exit 1
}
shopt -s nullglob
debs=("$work"/kestrune_*.deb)
((${#debs[@]} == 1)) || {
    echo "package.sh: CPack made ${#debs[@]} packages" >&2
    cat "$work/cpack.log" >&2
    exit 1
}
name=$(basename "${debs[0]}")
mv -f "${debs[0]}" "$out/$name"
echo "$out/$name"
