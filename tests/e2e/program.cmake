# The program run as a person would, on the rig's desktop (scripts/rig.sh): Xvfb, trayer, a
# PulseAudio null sink whose recording tells which songs played.
foreach(name program_start program_no_repeat program_second_start program_tray program_empty_folder
    program_corrupt_song program_sigterm program_given_up program_no_repeat_cycles
    program_skip_hidden program_handoff_flood program_volume program_handover_unplayable
    program_new_user program_limits program_stop_resume program_loudness)
  add_test(NAME e2e_${name} COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/${name}.sh)
  set_tests_properties(e2e_${name} PROPERTIES RUN_SERIAL TRUE TIMEOUT 300 LABELS e2e
    ENVIRONMENT "KESTRUNE_BIN=$<TARGET_FILE:kestrune>;TONE_PROBE=$<TARGET_FILE:tone_probe>;INSTANCE_FLOOD=$<TARGET_FILE:instance_flood>;LEVEL_PROBE=$<TARGET_FILE:level_probe>;KESTRUNE_SOURCE=${PROJECT_SOURCE_DIR}")
endforeach()
