kestrune_add_test(settings_form2_test
  SOURCES ${PROJECT_SOURCE_DIR}/tests/support/program_fixture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/form2_test.cpp
  LIBS gui_wiring)
