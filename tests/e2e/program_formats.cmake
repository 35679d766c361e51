# A library of every format the program plays, through PulseAudio and the media controls.
add_test(NAME e2e_program_formats COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/program_formats.sh)
set_tests_properties(e2e_program_formats PROPERTIES RUN_SERIAL TRUE TIMEOUT 300 LABELS e2e
  ENVIRONMENT "KESTRUNE_BIN=$<TARGET_FILE:kestrune>;TONE_PROBE=$<TARGET_FILE:tone_probe>;KESTRUNE_SOURCE=${PROJECT_SOURCE_DIR}")
