# The engine through the rig's PulseAudio server to a pipe sink whose clock the test holds
# (paced_reader): the server's buffer for the stream stays filled and what the sink takes has
# no drop-out, across several starts in one server, with the sink taking its sound in small
# or large blocks and stopping now and then.
add_test(NAME e2e_engine_pulse_unattended
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/engine_pulse_unattended.sh)
set_tests_properties(e2e_engine_pulse_unattended PROPERTIES TIMEOUT 300
  LABELS e2e
  ENVIRONMENT "ENGINE_DRIVER=$<TARGET_FILE:engine_driver>;PACED_READER=$<TARGET_FILE:paced_reader>;LEVEL_PROBE=$<TARGET_FILE:level_probe>;KESTRUNE_SOURCE=${PROJECT_SOURCE_DIR}")
