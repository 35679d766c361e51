# Shared by the engine's benchmarks: paths of the build, its helper programs and the data folder.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTRUNE_BUILD_DIR:-$top/build}
if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target bench_engine >/dev/null
driver=$build/tests/engine_driver
run_usage=$build/bench/run_usage
sound_edges=$build/bench/sound_edges
level_probe=$build/tests/level_probe
data=${KESTRUNE_BENCH_DATA:-$build/bench-data}
mkdir -p "$data"

# cpu_of USAGE_LINE: user + sys seconds of a run_usage line.
cpu_of() { awk '{ printf "%.3f", $2 + $3 }' <<<"$1"; }

# best_of NAME COMMAND...: the least CPU seconds of `runs` runs of COMMAND (the engine when
# COMMAND is "engine FILE").
best_of() {
    local name=$1 best="" u c i
    shift
    for ((i = 0; i < runs; i++)); do
        if [[ $1 == engine ]]; then
            u=$(printf 'open %s\nplay\nwait state=3 3600\n' "$2" |
                "$run_usage" "$driver" --output null-fast 2>&1 >/dev/null | grep '^usage')
        else
            u=$("$run_usage" "$@" 2>&1 >/dev/null | grep '^usage')
        fi
        c=$(cpu_of "$u")
        echo "$name run $((i + 1)): $c s CPU ($u)" >&2
        if [[ -z $best ]] || awk -v a="$c" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$c; fi
    done
    echo "$best"
}
