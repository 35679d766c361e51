# The program started through a link of another name keeps its own window class.
add_test(NAME e2e_program_class_name COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/program_class_name.sh)
set_tests_properties(e2e_program_class_name PROPERTIES RUN_SERIAL TRUE TIMEOUT 300 LABELS e2e
  ENVIRONMENT "KESTRUNE_BIN=$<TARGET_FILE:kestrune>;TONE_PROBE=$<TARGET_FILE:tone_probe>;KESTRUNE_SOURCE=${PROJECT_SOURCE_DIR}")
