# The engine through the rig's real PulseAudio server (scripts/rig.sh), checked from the
# recording of its null sink.
foreach(name engine_pulse engine_pulse_recovery engine_pulse_volume engine_pulse_latency
    engine_pulse_formats)
  add_test(NAME e2e_${name} COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/${name}.sh)
  set_tests_properties(e2e_${name} PROPERTIES RUN_SERIAL TRUE TIMEOUT 300 LABELS e2e
    ENVIRONMENT "ENGINE_DRIVER=$<TARGET_FILE:engine_driver>;TONE_PROBE=$<TARGET_FILE:tone_probe>;LEVEL_PROBE=$<TARGET_FILE:level_probe>;KESTRUNE_SOURCE=${PROJECT_SOURCE_DIR}")
endforeach()
# The first one again with nothing showing the position (the program's window hidden).
add_test(NAME e2e_engine_pulse_hidden COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/engine_pulse.sh)
set_tests_properties(e2e_engine_pulse_hidden PROPERTIES RUN_SERIAL TRUE TIMEOUT 300 LABELS e2e
  ENVIRONMENT "ENGINE_PROGRESS=off;ENGINE_DRIVER=$<TARGET_FILE:engine_driver>;TONE_PROBE=$<TARGET_FILE:tone_probe>;KESTRUNE_SOURCE=${PROJECT_SOURCE_DIR}")
