#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Kestrune needs, then
# configures and builds the project in build/. Quiet and quick when all is already there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

mapfile -t wanted < <(grep -v '^#' "$top/scripts/packages.txt" | tr ' ' '\n' | sed '/^$/d')
missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$pkg")
done
if ((${#missing[@]})); then
  sudo=""
  if [[ $(id -u) != 0 ]]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq || true
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

build=${KESTRUNE_BUILD_DIR:-$top/build}
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$(nproc)"
