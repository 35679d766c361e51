# The table of formats: how files are told apart and its rows; and the installed desktop
# files made from it (that test installs the whole build into a scratch prefix, so it is not
# one of the sanitizers' tests, whose builds hold the tests alone).
kestrune_add_test(formats_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/formats_test.cpp
  LIBS player_engine
  LABELS sanitize)
kestrune_add_test(formats_installed_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/formats_installed_test.cpp
  LIBS player_engine
  ENV "KESTRUNE_BUILD_DIR=${CMAKE_BINARY_DIR};KESTRUNE_CMAKE=${CMAKE_COMMAND}")
