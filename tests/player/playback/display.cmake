# The now-playing display handlers of the main window (rendered offscreen).
kestrune_add_test(playback_display_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/display_test.cpp
  LIBS gui_main_window Qt6::Test)
