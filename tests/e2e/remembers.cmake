# What the program remembers from one run to the next, heard across a restart on the rig: the
# no-repeat cycle, the volume, the songs played since the start (MPRIS Previous and Next), and
# the library index; the library following the song folder while the program runs (songs
# copied and deleted, the folder's file system unmounted and mounted again).
foreach(name program_cycle_restart program_volume_restart mpris_history mpris_history_broken
    program_stale_index library_follow library_unmount)
  add_test(NAME e2e_${name} COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/${name}.sh)
  set_tests_properties(e2e_${name} PROPERTIES RUN_SERIAL TRUE TIMEOUT 300 LABELS e2e
    ENVIRONMENT "KESTRUNE_BIN=$<TARGET_FILE:kestrune>;TONE_PROBE=$<TARGET_FILE:tone_probe>;LEVEL_PROBE=$<TARGET_FILE:level_probe>;KESTRUNE_SOURCE=${PROJECT_SOURCE_DIR}")
endforeach()

# The files beside options.ini as a hostile folder leaves them (an index leaving the song folder,
# a state file that is a link to a device node), and their modes under umask 000.
add_test(NAME e2e_program_hostile_files COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/program_hostile_files.sh)
set_tests_properties(e2e_program_hostile_files PROPERTIES RUN_SERIAL TRUE TIMEOUT 300 LABELS e2e
  ENVIRONMENT "KESTRUNE_BIN=$<TARGET_FILE:kestrune>;TONE_PROBE=$<TARGET_FILE:tone_probe>;WRITE_INDEX=$<TARGET_FILE:write_library_index>;KESTRUNE_SOURCE=${PROJECT_SOURCE_DIR}")
