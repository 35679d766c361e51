# Which windows the program's modal windows block: the main window and the program's other
# dialogs, never the tray icon's window.
kestrune_add_test(window_modality_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/modality_test.cpp
  LIBS gui_wiring Qt6::Test
  TIMEOUT 60)
