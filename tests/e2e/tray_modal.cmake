# The tray icon while a modal window of the program is open (Options, About, an error box):
# a left click still pauses and resumes, a right click still opens the menu.
add_test(NAME e2e_tray_modal COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/tray_modal.sh)
set_tests_properties(e2e_tray_modal PROPERTIES RUN_SERIAL TRUE TIMEOUT 300 LABELS e2e
  ENVIRONMENT "KESTRUNE_BIN=$<TARGET_FILE:kestrune>;TONE_PROBE=$<TARGET_FILE:tone_probe>;KESTRUNE_SOURCE=${PROJECT_SOURCE_DIR}")
