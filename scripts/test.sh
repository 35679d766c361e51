#!/usr/bin/env bash
# Sets everything up, builds, and runs every test in stages: the unit and widget tests of the
# normal build (unit), its end-to-end tests (e2e), the engine's tests again under
# AddressSanitizer + UBSan and ThreadSanitizer (address, thread), then the fuzz harnesses
# (scripts/fuzz.sh: each corpus replayed, then each harness run for FUZZ_SECONDS, default 60).
# Every stage runs even when an earlier one failed. Each stage's time is printed as it ends;
# at the end, a table of the stages and the failed tests by name with the last lines of their
# output (TEST_TAIL_LINES, default 25). Exits non-zero when anything failed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
start=$SECONDS
"$top/scripts/setup.sh"
# The tests run as root and as an unprivileged user; /dev/null must stay a device all may write.
null_before=$(stat -c '%F %a %U' /dev/null)
[[ $null_before == "character special file 666 root" ]] ||
    echo "warning: /dev/null is a $null_before here, not a device all may write;" \
        "the desktop's tests will fail" >&2
build=${KESTRUNE_BUILD_DIR:-$top/build}
tail_lines=${TEST_TAIL_LINES:-25}
status=0
table=()
failures=$(mktemp)
trap 'rm -f "$failures"' EXIT
table+=("$(printf '%-13s %6d s  %s' build $((SECONDS - start)) ok)")

# stage NAME COMMAND...: runs COMMAND, prints and keeps its time and result.
stage() {
    local name=$1 t0=$SECONDS result=ok
    shift
    echo "=== $name"
    "$@" || {
        result=FAILED
        status=1
    }
    echo "=== $name: $result in $((SECONDS - t0)) s"
    table+=("$(printf '%-13s %6d s  %s' "$name" $((SECONDS - t0)) "$result")")
}

# failed_tests STAGE DIR: the tests of the last ctest run in DIR that failed, each with the
# end of its output (from ctest's own log), added to the summary.
failed_tests() {
    local name=$1 dir=$2/Testing/Temporary test
    [[ -s $dir/LastTestsFailed.log ]] || return 0
    while IFS= read -r test; do
        test=${test#*:}
        {
            echo "--- $name: $test"
            awk -v t="$test" '
                $0 ~ /^[0-9]+\/[0-9]+ Test: / { mine = (substr($0, index($0, ": ") + 2) == t) }
                mine && /^<end of output>$/ { mine = 0 }
                mine && out { print }
                mine && /^-+$/ && !out { out = 1 }
                !mine { out = 0 }' "$dir/LastTest.log" | tail -n "$tail_lines"
        } >>"$failures"
    done <"$dir/LastTestsFailed.log"
}

# ctest_stage NAME DIR CTEST-ARGS...
ctest_stage() {
    local name=$1 dir=$2
    shift 2
    rm -f "$dir/Testing/Temporary/LastTestsFailed.log"
    stage "$name" ctest --test-dir "$dir" --output-on-failure "$@"
    failed_tests "$name" "$dir"
}

stage includes bash "$top/scripts/check_includes.sh"
ctest_stage unit "$build" -j 2 -LE e2e
ctest_stage e2e "$build" -j 2 -L e2e

for san in address thread; do
    dir=$top/build-$san
    if [[ ! -f $dir/CMakeCache.txt ]]; then
        cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRUNE_SANITIZE=$san >/dev/null
    fi
    stage "build-$san" cmake --build "$dir" -j "$(nproc)" --target kestrune_sanitized_tests
    ctest_stage "$san" "$dir" -j 2 -L sanitize
done

fuzz_dir=${KESTRUNE_FUZZ_BUILD_DIR:-$top/build-fuzz}
rm -f "$fuzz_dir/Testing/Temporary/LastTestsFailed.log"
fuzz_out=$(mktemp)
trap 'rm -f "$failures" "$fuzz_out"' EXIT
stage fuzz bash -c 'set -o pipefail; "$1" | tee "$2"' fuzz "$top/scripts/fuzz.sh" "$fuzz_out"
failed_tests fuzz "$fuzz_dir"
while read -r _ harness _; do
    {
        echo "--- fuzz: the harness $harness (its log: $fuzz_dir/fuzz-$harness.log)"
        tail -n "$tail_lines" "$fuzz_dir/fuzz-$harness.log"
    } >>"$failures"
done < <(grep -E '^fuzz: [a-z_]+ FAILED:' "$fuzz_out" || true)

null_after=$(stat -c '%F %a %U' /dev/null)
if [[ $null_after != "$null_before" ]]; then
    echo "--- the tests changed /dev/null: it was $null_before, it is $null_after" >>"$failures"
    status=1
fi

echo
echo "=== stages"
printf '%s\n' "${table[@]}"
printf '%-13s %6d s\n' total $((SECONDS - start))
if [[ -s $failures ]]; then
    echo
    echo "=== failed"
    cat "$failures"
fi
exit $status
