kestrune_add_test(options_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/options_test.cpp
  LIBS kestrune_core
  LABELS sanitize)
kestrune_add_test(folder_search_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/folder_search_test.cpp
  LIBS kestrune_core
  LABELS sanitize)
kestrune_add_test(random_engine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/random_engine_test.cpp
  LIBS kestrune_core)

kestrune_add_test(core_app_paths_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_paths_test.cpp
  LIBS kestrune_core)
