kestrune_add_test(signal_pipe_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/signal_pipe_test.cpp
  LIBS player_platform)
