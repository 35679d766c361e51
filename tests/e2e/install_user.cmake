# `cmake --install` to a temporary prefix, and the installed program run by an unprivileged
# user (its options go to that user's XDG config folder).
add_test(NAME e2e_install_user COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install_user.sh)
set_tests_properties(e2e_install_user PROPERTIES RUN_SERIAL TRUE TIMEOUT 300 LABELS e2e
  ENVIRONMENT "KESTRUNE_BUILD_DIR=${CMAKE_BINARY_DIR};KESTRUNE_SOURCE=${PROJECT_SOURCE_DIR}")
