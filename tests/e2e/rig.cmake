# The rig itself: services that fail to start or die are started again, a bounded number of
# times.
add_test(NAME e2e_rig_restart COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/rig_restart.sh)
set_tests_properties(e2e_rig_restart PROPERTIES RUN_SERIAL TRUE TIMEOUT 300 LABELS e2e
  ENVIRONMENT "KESTRUNE_SOURCE=${PROJECT_SOURCE_DIR}")
