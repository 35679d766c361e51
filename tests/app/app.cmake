kestrune_add_test(core_form1_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/form1_fixture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/form1_startup_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/form1_sequencer_test.cpp
  LIBS kestrune_ui)

kestrune_add_test(core_app_paths_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_paths_test.cpp
  LIBS kestrune_core)
