# The table of formats: how files are told apart, its rows, and the installed desktop files
# made from it (the test installs the build into a scratch prefix).
kestrune_add_test(formats_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/formats_test.cpp
  LIBS player_engine
  ENV "KESTRUNE_BUILD_DIR=${CMAKE_BINARY_DIR};KESTRUNE_CMAKE=${CMAKE_COMMAND}"
  LABELS sanitize)
