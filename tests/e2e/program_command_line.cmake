# The command line and the start-up hand-off, an empty song folder, and starts without a display,
# with stderr a closed pipe or without a home, with the real program.
foreach(name program_command_line program_empty_mp3dir program_environment)
  add_test(NAME e2e_${name} COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/${name}.sh)
  set_tests_properties(e2e_${name} PROPERTIES RUN_SERIAL TRUE TIMEOUT 300 LABELS e2e
    ENVIRONMENT "KESTRUNE_BIN=$<TARGET_FILE:kestrune>;TONE_PROBE=$<TARGET_FILE:tone_probe>;KESTRUNE_SOURCE=${PROJECT_SOURCE_DIR}")
endforeach()
