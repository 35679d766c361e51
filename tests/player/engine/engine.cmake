# The audio engine's tests (no Qt): playback into WAV files, inputs, output faults.
# Fixtures are made with sox, lame and twolame; the reference decode is the mpg123 command's.
set(engine_test_dir ${CMAKE_CURRENT_LIST_DIR})
foreach(part playback input formats output reporter)
  kestrune_add_test(engine_${part}_test
    SOURCES ${engine_test_dir}/engine_${part}_test.cpp
    LIBS kestrune_engine_fixtures
    LABELS sanitize
    TIMEOUT 600)
endforeach()
