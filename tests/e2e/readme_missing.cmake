# A program folder without Readme.txt: the error report at start, then the program goes on.
add_test(NAME e2e_readme_missing COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/readme_missing.sh)
set_tests_properties(e2e_readme_missing PROPERTIES RUN_SERIAL TRUE TIMEOUT 300 LABELS e2e
  ENVIRONMENT "KESTRUNE_BIN=$<TARGET_FILE:kestrune>;TONE_PROBE=$<TARGET_FILE:tone_probe>;KESTRUNE_SOURCE=${PROJECT_SOURCE_DIR}")
