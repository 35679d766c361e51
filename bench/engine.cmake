# The engine's benchmarks (scripts in bench/engine_*.sh): decoding cost against the mpg123
# command, playing cost through the rig's PulseAudio server, and the latencies of play and
# pause read from the recording. They use tests/tools' engine_driver and these helpers.
add_executable(run_usage ${CMAKE_CURRENT_LIST_DIR}/run_usage.cpp)
add_executable(sound_edges ${CMAKE_CURRENT_LIST_DIR}/sound_edges.cpp)
target_link_libraries(sound_edges PRIVATE kestrune_test_support)
add_custom_target(bench_engine DEPENDS engine_driver tone_probe level_probe run_usage sound_edges)
