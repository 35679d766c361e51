# The program for a screen reader: its accessible tree on the rig's AT-SPI bus (pyatspi), the
# sliders set through it, and the main window worked with the keyboard.
add_test(NAME e2e_accessible COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/accessible.sh)
set_tests_properties(e2e_accessible PROPERTIES RUN_SERIAL TRUE TIMEOUT 300 LABELS e2e
  ENVIRONMENT "KESTRUNE_BIN=$<TARGET_FILE:kestrune>;TONE_PROBE=$<TARGET_FILE:tone_probe>;KESTRUNE_SOURCE=${PROJECT_SOURCE_DIR}")
