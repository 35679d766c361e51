kestrune_add_test(player_xaudio_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/player_xaudio_test.cpp
  LIBS kestrune_playback Qt6::Core
  LABELS sanitize)
