# The audio engine's tests (no Qt): playback into WAV files, inputs, output faults.
# Fixtures are made with sox, lame, twolame and ffmpeg; the reference decode is the mpg123 command's.
set(engine_test_dir ${CMAKE_CURRENT_LIST_DIR})
foreach(part playback input formats ffmpeg output reporter loudness)
  kestrune_add_test(engine_${part}_test
    SOURCES ${engine_test_dir}/engine_${part}_test.cpp
    LIBS kestrune_engine_fixtures
    LABELS sanitize
    TIMEOUT 600)
  add_dependencies(engine_${part}_test kestrune_ffmpeg)
endforeach()

# The FFmpeg input module's loading, in a test program of its own (a process loads it once).
kestrune_add_test(engine_ffmpeg_module_test
  SOURCES ${engine_test_dir}/engine_ffmpeg_module_test.cpp
  LIBS kestrune_engine_fixtures
  LABELS sanitize)
target_compile_definitions(engine_ffmpeg_module_test PRIVATE
  KESTRUNE_FFMPEG_MODULE_FILE="$<TARGET_FILE:kestrune_ffmpeg>")
add_dependencies(engine_ffmpeg_module_test kestrune_ffmpeg)
