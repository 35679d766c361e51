# The main window on the rig's desktop: opened from the tray menu, its look checked from a
# screenshot, dragged by its title, the position thumb dragged (checked in the recording),
# closed with the cross.
add_test(NAME e2e_window COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/window.sh)
set_tests_properties(e2e_window PROPERTIES RUN_SERIAL TRUE TIMEOUT 300 LABELS e2e
  ENVIRONMENT "KESTRUNE_BIN=$<TARGET_FILE:kestrune>;TONE_PROBE=$<TARGET_FILE:tone_probe>;KESTRUNE_SOURCE=${PROJECT_SOURCE_DIR}")
