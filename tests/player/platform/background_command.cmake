kestrune_add_test(platform_background_command
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_background_command.cpp
  LIBS player_platform
  TIMEOUT 60
  LABELS sanitize)
