kestrune_add_test(ini_file_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ini_file_test.cpp
  LIBS player_platform
  LABELS sanitize)
