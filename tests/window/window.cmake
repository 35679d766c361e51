# The main window: the skin loader, the window's look and behaviour, the sliders and volume
# items. Widget tests render offscreen.
kestrune_add_test(window_skin_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/skin_test.cpp
  LIBS kestrune_ui
  LABELS sanitize)
