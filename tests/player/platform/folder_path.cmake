kestrune_add_test(platform_folder_path_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/folder_path_test.cpp
  LIBS player_platform)
