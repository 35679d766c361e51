# The program's command line.
kestrune_add_test(app_command_line_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/command_line_test.cpp
  LIBS kestrune_app)

# The program's start-up and the sequencer as the user drives them (a TProgram on a fake
# engine), and the player controller on the real engine's null and WAV outputs.
kestrune_add_test(app_program_test
  SOURCES ${PROJECT_SOURCE_DIR}/tests/support/program_fixture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/startup_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/sequencer_test.cpp
  LIBS kestrune_app)

# The elapsed time and the position reported only while the main window shows them: the
# program started as main starts it, on the real engine's paced null output.
kestrune_add_test(app_progress_shown_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/progress_shown_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/playback/engine_fixtures.cpp
  LIBS kestrune_app Qt6::Test
  TIMEOUT 120)
