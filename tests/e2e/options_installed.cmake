# The Options command of an installed program, run by an unprivileged user on the rig's
# desktop: the options file rewritten after it was deleted, the association after an upgrade
# replaced the program, and a slow update-desktop-database.
add_test(NAME e2e_options_installed COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/options_installed.sh)
set_tests_properties(e2e_options_installed PROPERTIES RUN_SERIAL TRUE TIMEOUT 300 LABELS e2e
  ENVIRONMENT "KESTRUNE_BUILD_DIR=${CMAKE_BINARY_DIR};KESTRUNE_SOURCE=${PROJECT_SOURCE_DIR}")
