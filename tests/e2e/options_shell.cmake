# The Options command and the shell integration on the rig's desktop.
add_test(NAME e2e_options_shell COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/options_shell.sh)
set_tests_properties(e2e_options_shell PROPERTIES RUN_SERIAL TRUE TIMEOUT 300 LABELS e2e
  ENVIRONMENT "KESTRUNE_BIN=$<TARGET_FILE:kestrune>;TONE_PROBE=$<TARGET_FILE:tone_probe>;KESTRUNE_SOURCE=${PROJECT_SOURCE_DIR}")
