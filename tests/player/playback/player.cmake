kestrune_add_test(player_xaudio_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/player_xaudio_test.cpp
  LIBS player_playback Qt6::Core
  LABELS sanitize)
# The adapter over the real engine, played through the unpaced null output.
kestrune_add_test(player_engine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/player_engine_test.cpp
  LIBS player_playback Qt6::Core kestrune_engine_fixtures
  ENV KESTRUNE_AUDIO=null-fast
  LABELS sanitize)
