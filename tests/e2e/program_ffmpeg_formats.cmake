# AAC and ALAC in .m4a and raw AAC through the FFmpeg input module, PulseAudio and the media
# controls: each heard, each 4.000 s long; a gapless pair joins without a gap.
add_test(NAME e2e_program_ffmpeg_formats COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/program_ffmpeg_formats.sh)
set_tests_properties(e2e_program_ffmpeg_formats PROPERTIES RUN_SERIAL TRUE TIMEOUT 300 LABELS e2e
  ENVIRONMENT "KESTRUNE_BIN=$<TARGET_FILE:kestrune>;TONE_PROBE=$<TARGET_FILE:tone_probe>;LEVEL_PROBE=$<TARGET_FILE:level_probe>;KESTRUNE_SOURCE=${PROJECT_SOURCE_DIR}")
