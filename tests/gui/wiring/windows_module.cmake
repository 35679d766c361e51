# The program's start-up and the sequencer as the user drives them (a TProgram on a fake
# engine), and the player controller on the real engine's null and WAV outputs.
kestrune_add_test(app_program_test
  SOURCES ${PROJECT_SOURCE_DIR}/tests/support/program_fixture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/startup_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/sequencer_test.cpp
  LIBS gui_wiring)

# The elapsed time and the position reported only while the main window shows them: the
# program started as main starts it, on the real engine's paced null output.
kestrune_add_test(app_progress_shown_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/progress_shown_test.cpp
  LIBS gui_wiring Qt6::Test kestrune_engine_fixtures
  TIMEOUT 120)

# The program and its gui module: the program loads no GUI library at start, and the
# module defines none of the program's symbols again; TagLib comes with the module.
add_test(NAME app_windows_module COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/windows_module.sh
  $<TARGET_FILE:kestrune> $<TARGET_FILE:kestrune_gui>)

# A gui module that carries a copy of the program's controller, player and platform
# classes and is bound to its own copy (as a module linked with the program's libraries and
# -Bsymbolic would be): the program refuses it, as it refuses a missing module or one that is
# no library. The installed program is run (its module is found beside it).
add_library(windows_module_copy MODULE ${PROJECT_SOURCE_DIR}/gui/wiring/gui_entry.cpp)
foreach(part gui_wiring gui_main_window gui_tray gui_shell gui_options_dialog gui_about_readme
    gui_media_controls player_core player_library player_playback player_platform)
  target_sources(windows_module_copy PRIVATE $<TARGET_OBJECTS:${part}>)
endforeach()
target_include_directories(windows_module_copy PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(windows_module_copy PRIVATE Qt6::Widgets Qt6::DBus PkgConfig::XCB
  PkgConfig::TAGLIB)
target_link_options(windows_module_copy PRIVATE LINKER:-Bsymbolic)
# A library that says so and ends the program when it is loaded, planted where the program
# starts under the name of one it needs.
add_library(planted_library MODULE ${CMAKE_CURRENT_LIST_DIR}/planted_library.c)
add_test(NAME app_windows_module_refused COMMAND bash
  ${CMAKE_CURRENT_LIST_DIR}/windows_module_refused.sh ${CMAKE_BINARY_DIR}
  $<TARGET_FILE:windows_module_copy> $<TARGET_FILE:planted_library>)
set_tests_properties(app_windows_module_refused PROPERTIES TIMEOUT 120 RESOURCE_LOCK build_install)

# The desktop's media controls wired to a controller on the fake engine, seen by a client on
# a private bus.
kestrune_add_test(app_media_controls_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_controls_test.cpp
  LIBS gui_wiring kestrune_test_support Qt6::Test)
