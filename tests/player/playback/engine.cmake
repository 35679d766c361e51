# The audio engine's tests (no Qt): playback through the WAV output, inputs, output faults.
# Fixtures are made with sox, lame and twolame; the reference decode is the mpg123 command's.
set(engine_test_dir ${CMAKE_CURRENT_LIST_DIR})
foreach(part playback input formats output reporter loudness)
  kestrune_add_test(engine_${part}_test
    SOURCES ${engine_test_dir}/engine_${part}_test.cpp ${engine_test_dir}/engine_fixtures.cpp
    LIBS player_engine kestrune_test_support
    LABELS sanitize
    TIMEOUT 600)
endforeach()
