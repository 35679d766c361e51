#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: the unit, widget and end-to-end tests of
# the normal build, then the engine's tests again under AddressSanitizer + UBSan and
# ThreadSanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
build=${KESTRUNE_BUILD_DIR:-$top/build}
status=0
bash "$top/scripts/check_includes.sh" || status=1
ctest --test-dir "$build" --output-on-failure -j 2 || status=1

for san in address thread; do
  dir=$top/build-$san
  if [[ ! -f $dir/CMakeCache.txt ]]; then
    cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRUNE_SANITIZE=$san >/dev/null
  fi
  cmake --build "$dir" -j "$(nproc)" --target kestrune_sanitized_tests
  ctest --test-dir "$dir" --output-on-failure -L sanitize || status=1
done
exit $status
