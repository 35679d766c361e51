#!/usr/bin/env bash
# Builds the fuzz harnesses of tests/fuzz with clang (libFuzzer, AddressSanitizer + UBSan) in
# build-fuzz/, replays every seed corpus as a regression test, then runs each harness for
# FUZZ_SECONDS seconds (default 60). A crash, a failed check or a hang fails the run; the input
# that caused it is kept under build-fuzz/fuzz-artifacts/NAME/ and belongs in
# tests/fuzz/corpus/NAME/ once the fault is mended.
#
# Usage: scripts/fuzz.sh [NAME...]   (default: every harness)
#   FUZZ_SECONDS=3600 scripts/fuzz.sh skin    runs the skin loader's harness for an hour
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${KESTRUNE_FUZZ_BUILD_DIR:-$top/build-fuzz}
seconds=${FUZZ_SECONDS:-60}

if [[ ! -f $dir/CMakeCache.txt ]]; then
    CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKESTRUNE_FUZZ=ON >/dev/null
fi
cmake --build "$dir" --target kestrune_fuzzers

names=("$@")
if ((${#names[@]} == 0)); then
    for corpus in "$top"/tests/fuzz/corpus/*/; do
        names+=("$(basename "$corpus")")
    done
fi

status=0
regex=$(printf '%s|' "${names[@]}")
ctest --test-dir "$dir" -L fuzz -R "^fuzz_(${regex%|})_corpus\$" --output-on-failure || status=1

export QT_QPA_PLATFORM=offscreen
# Leaks inside a decoder library that the program cannot mend (each named there).
export LSAN_OPTIONS="suppressions=$top/tests/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
summary=()
for name in "${names[@]}"; do
    work=$(mktemp -d)
    artifacts=$dir/fuzz-artifacts/$name
    mkdir -p "$artifacts"
    log=$dir/fuzz-$name.log
    echo "fuzz: $name for ${seconds} s"
    # New inputs go to a scratch folder; the seeds in the repository stay as they are.
    if "$dir/tests/fuzz_$name" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "$top/tests/fuzz/corpus/$name" \
        >"$log" 2>&1; then
        result=ok
    else
        result=FAILED
        status=1
        tail -n 60 "$log"
        echo "fuzz: $name failed; its input is in $artifacts/:" && ls "$artifacts"
    fi
    runs=$(awk '/stat::number_of_executed_units/ { print $2 }' "$log")
    rate=$(awk '/stat::average_exec_per_sec/ { print $2 }' "$log")
    cover=$(grep -Eo 'cov: [0-9]+' "$log" | tail -1 | awk '{ print $2 }')
    summary+=("fuzz: $name $result: ${runs:-?} runs, ${rate:-?} exec/s, coverage ${cover:-?} edges, $(find "$work" -type f | wc -l) new inputs")
    rm -rf "$work"
done
printf '%s\n' "${summary[@]}"
exit $status
