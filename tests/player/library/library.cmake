kestrune_add_test(folder_search_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/folder_search_test.cpp
  LIBS player_core
  LABELS sanitize)

# The index of the last walk, and the controller starting from it.
kestrune_add_test(library_cache_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/library_cache_test.cpp
  LIBS player_core Qt6::Test
  TIMEOUT 120)
