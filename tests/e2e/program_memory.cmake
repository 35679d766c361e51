# The program's memory while it plays hidden (the peak resident size is printed and bounded)
# and the main window made when first opened.
add_test(NAME e2e_program_memory COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/program_memory.sh)
set_tests_properties(e2e_program_memory PROPERTIES RUN_SERIAL TRUE TIMEOUT 300 LABELS e2e
  ENVIRONMENT "KESTRUNE_BIN=$<TARGET_FILE:kestrune>;TONE_PROBE=$<TARGET_FILE:tone_probe>;KESTRUNE_SOURCE=${PROJECT_SOURCE_DIR}")
