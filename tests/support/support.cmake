# Pieces shared by the tests and their helper programs.
add_library(kestrune_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/wav_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/private_bus.cpp)
target_include_directories(kestrune_test_support PUBLIC ${PROJECT_SOURCE_DIR})

# What the tests of the real engine share: song fixtures, the reference decode, a recorder of
# the engine's reports and the test sink.
add_library(kestrune_engine_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/engine_fixtures.cpp)
target_link_libraries(kestrune_engine_fixtures PUBLIC player_engine kestrune_test_support)
# The tests run from their own folder: the fixtures name the build's FFmpeg input module.
target_compile_definitions(kestrune_engine_fixtures PRIVATE
  KESTRUNE_FFMPEG_MODULE="$<TARGET_FILE:kestrune_ffmpeg>")

kestrune_add_test(wav_file_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wav_file_test.cpp
  LIBS kestrune_test_support
  LABELS sanitize)
