kestrune_add_test(platform_desktop_entry
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_desktop_entry.cpp
  LIBS kestrune_platform)
