# The main window: the skin loader, the window's look and behaviour, the sliders and volume
# items. Widget tests render offscreen.
# The test encodes its pictures with libjpeg itself.
kestrune_add_test(window_skin_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/skin_test.cpp
  LIBS gui_main_window JPEG::JPEG
  LABELS sanitize)
kestrune_add_test(window_form1_look_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/form1_look_test.cpp
  LIBS gui_main_window Qt6::Test)
kestrune_add_test(window_form1_window_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/form1_window_test.cpp
  LIBS gui_main_window Qt6::Test)
kestrune_add_test(window_sliders_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sliders_test.cpp
  LIBS gui_main_window Qt6::Test)
kestrune_add_test(window_form1_late_controls_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/form1_late_controls_test.cpp
  LIBS gui_main_window Qt6::Test)
# The now-playing display handlers.
kestrune_add_test(window_display_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/display_test.cpp
  LIBS gui_main_window Qt6::Test)
