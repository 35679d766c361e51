kestrune_add_test(instance_channel_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/instance_channel_test.cpp
  LIBS player_platform
  LABELS sanitize)
