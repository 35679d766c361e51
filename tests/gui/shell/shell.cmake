# The application's error report (the program on a fake engine), and the pictures.
kestrune_add_test(shell_application_test
  SOURCES ${PROJECT_SOURCE_DIR}/tests/support/program_fixture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/application_test.cpp
  LIBS gui_wiring)

# make_icons renders the pictures into resources/icons/; the test checks that the PNGs
# there are what the drawing code makes now.
add_executable(make_icons ${PROJECT_SOURCE_DIR}/resources/icons/make_icons.cpp)
target_link_libraries(make_icons PRIVATE gui_main_window)
add_test(NAME shell_icons_up_to_date
  COMMAND make_icons --check ${PROJECT_SOURCE_DIR}/resources/icons)
