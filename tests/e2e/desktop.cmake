# The desktop's own controls, driven as a desktop drives them: playerctl for the media
# controls, a StatusNotifierItem host (xfce4-panel's status tray) and no tray host at all.
foreach(name mpris notify tray_sni tray_sni_gestures tray_late tray_none tray_gone tray_switch
    program_sound_server_gone)
  add_test(NAME e2e_${name} COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/${name}.sh)
  set_tests_properties(e2e_${name} PROPERTIES RUN_SERIAL TRUE TIMEOUT 300 LABELS e2e
    ENVIRONMENT "KESTRUNE_BIN=$<TARGET_FILE:kestrune>;TONE_PROBE=$<TARGET_FILE:tone_probe>;LEVEL_PROBE=$<TARGET_FILE:level_probe>;DBUS_FLOOD=$<TARGET_FILE:dbus_flood>;KESTRUNE_SOURCE=${PROJECT_SOURCE_DIR}")
endforeach()
