# The engine through the rig's PulseAudio server with nothing recording the null sink: the
# server's buffer for the stream stays filled across several starts in one server.
add_test(NAME e2e_engine_pulse_unattended
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/engine_pulse_unattended.sh)
set_tests_properties(e2e_engine_pulse_unattended PROPERTIES RUN_SERIAL TRUE TIMEOUT 300
  LABELS e2e
  ENVIRONMENT "ENGINE_DRIVER=$<TARGET_FILE:engine_driver>;KESTRUNE_SOURCE=${PROJECT_SOURCE_DIR}")
