# A skin that cannot be loaded: the error report at start, before the sound; then the program
# goes on.
add_test(NAME e2e_skin_broken COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/skin_broken.sh)
set_tests_properties(e2e_skin_broken PROPERTIES RUN_SERIAL TRUE TIMEOUT 300 LABELS e2e
  ENVIRONMENT "KESTRUNE_BIN=$<TARGET_FILE:kestrune>;TONE_PROBE=$<TARGET_FILE:tone_probe>;KESTRUNE_SOURCE=${PROJECT_SOURCE_DIR}")
# A skin that cannot be used, typed into the Options dialog: refused at Ok with its reason.
add_test(NAME e2e_skin_options COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/skin_options.sh)
set_tests_properties(e2e_skin_options PROPERTIES RUN_SERIAL TRUE TIMEOUT 300 LABELS e2e
  ENVIRONMENT "KESTRUNE_BIN=$<TARGET_FILE:kestrune>;TONE_PROBE=$<TARGET_FILE:tone_probe>;KESTRUNE_SOURCE=${PROJECT_SOURCE_DIR}")
