# The Debian package built by scripts/package.sh, installed on this machine with dpkg, its
# program run from /usr/bin on the rig's desktop, and removed again.
add_test(NAME e2e_package COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/package.sh)
set_tests_properties(e2e_package PROPERTIES RUN_SERIAL TRUE TIMEOUT 300 LABELS e2e
  ENVIRONMENT "KESTRUNE_BUILD_DIR=${CMAKE_BINARY_DIR};KESTRUNE_SOURCE=${PROJECT_SOURCE_DIR};TONE_PROBE=$<TARGET_FILE:tone_probe>;KESTRUNE_BIN=$<TARGET_FILE:kestrune>")
