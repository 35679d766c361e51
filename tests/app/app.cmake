# The program's start-up and the sequencer as the user drives them (a TProgram on a fake
# engine), and the player controller on the real engine's null and WAV outputs.
kestrune_add_test(app_program_test
  SOURCES ${PROJECT_SOURCE_DIR}/tests/support/program_fixture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/startup_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/sequencer_test.cpp
  LIBS kestrune_app)
