# The program's entry: its command line.
kestrune_add_test(app_command_line_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/command_line_test.cpp ${PROJECT_SOURCE_DIR}/app/command_line.cpp
  LIBS kestrune_core kestrune_platform)
