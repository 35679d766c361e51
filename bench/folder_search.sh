#!/usr/bin/env bash
# Builds a song tree of 100,000 files in 5,000 folders (mostly .mp3, some other files, some
# hidden folders) and times FindFiles against find(1) on it, warm cache, several runs. The
# last line printed holds both medians and their ratio.
#
# Usage: bench/folder_search.sh [RUNS]   (KESTRUNE_BUILD_DIR: the build folder, default build/)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTRUNE_BUILD_DIR:-$top/build}
runs=${1:-9}

cmake --build "$build" --target bench_folder_search >/dev/null
root=$(mktemp -d /tmp/kestrune-bench-tree-XXXXXX)
trap 'rm -rf "$root"' EXIT

# 50 top folders of 99 subfolders each: 5,000 folders, 20 files in each. One subfolder in a
# hundred is hidden. Of every 20 files in a subfolder, 17 are .mp3, one .MP3, one .jpg and one
# .txt; each top folder holds 20 .mp3 singles.
python3 - "$root" <<'PY'
import os, sys
root = sys.argv[1]
folders = 0
files = 0
for a in range(50):
    top = os.path.join(root, f"Artist {a:02d}")
    os.mkdir(top)
    folders += 1
    for b in range(99):
        name = f".hidden {b:02d}" if (a * 99 + b) % 100 == 0 else f"Album {b:02d}"
        sub = os.path.join(top, name)
        os.mkdir(sub)
        folders += 1
        for c in range(20):
            if c < 17:
                leaf = f"{c:02d} Track.mp3"
            elif c == 17:
                leaf = f"{c:02d} Loud.MP3"
            elif c == 18:
                leaf = "cover.jpg"
            else:
                leaf = "notes.txt"
            open(os.path.join(sub, leaf), "wb").close()
            files += 1
    for c in range(20):
        open(os.path.join(top, f"single {c}.mp3"), "wb").close()
        files += 1
print(f"tree: {folders} folders, {files} files in {root}")
PY

"$build/bench/bench_folder_search" "$root" "$runs"
