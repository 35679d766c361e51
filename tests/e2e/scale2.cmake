# The main window at a scale factor of 2 on a 2560 x 1600 screen.
add_test(NAME e2e_scale2 COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/scale2.sh)
set_tests_properties(e2e_scale2 PROPERTIES RUN_SERIAL TRUE TIMEOUT 300 LABELS e2e
  ENVIRONMENT "KESTRUNE_BIN=$<TARGET_FILE:kestrune>;TONE_PROBE=$<TARGET_FILE:tone_probe>;KESTRUNE_SOURCE=${PROJECT_SOURCE_DIR}")
