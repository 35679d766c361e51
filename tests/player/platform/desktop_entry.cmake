kestrune_add_test(platform_desktop_entry
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_entry_test.cpp
  LIBS player_platform)
