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
