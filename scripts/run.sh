#!/usr/bin/env bash
# Sets everything up, builds, and starts the player (arguments are handed to it).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
exec "${KESTRUNE_BUILD_DIR:-$top/build}/kestrune/kestrune" "$@"
