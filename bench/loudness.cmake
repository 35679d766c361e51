# loudness_bench: the speed of the loudness measure on one core, and loudness files for timing
# a start that reads one (bench/loudness.sh).
add_executable(loudness_bench loudness_bench.cpp)
target_link_libraries(loudness_bench PRIVATE player_library)
