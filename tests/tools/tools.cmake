# Helper programs for the tests (not tests themselves).

# tone_probe: which tones a WAV recording holds, and where its silences are.
add_executable(tone_probe ${CMAKE_CURRENT_LIST_DIR}/tone_probe.cpp)
target_link_libraries(tone_probe PRIVATE kestrune_test_support)

# engine_driver: the audio engine driven by commands on standard input (shell tests, benchmarks).
add_executable(engine_driver ${CMAKE_CURRENT_LIST_DIR}/engine_driver.cpp)
target_link_libraries(engine_driver PRIVATE player_engine)
# It runs from the tests' folder: it names the build's FFmpeg input module.
target_compile_definitions(engine_driver PRIVATE
  KESTRUNE_FFMPEG_MODULE="$<TARGET_FILE:kestrune_ffmpeg>")
add_dependencies(engine_driver kestrune_ffmpeg)

# instance_flood: a peer handing many files to the running instance (end-to-end tests).
add_executable(instance_flood ${CMAKE_CURRENT_LIST_DIR}/instance_flood.cpp)
target_link_libraries(instance_flood PRIVATE player_platform)

# level_probe: the peak level of a recording in short blocks (volume steps, silences).
add_executable(level_probe ${CMAKE_CURRENT_LIST_DIR}/level_probe.cpp)
target_link_libraries(level_probe PRIVATE kestrune_test_support)

# dbus_flood: many calls of a D-Bus method without waiting for answers, then one that is waited
# for (hostile clients of the tray item and its menu in end-to-end tests).
add_executable(dbus_flood ${CMAKE_CURRENT_LIST_DIR}/dbus_flood.cpp)
target_link_libraries(dbus_flood PRIVATE Qt6::DBus)
# paced_reader: the listener of a pipe sink, which never lets the sink run ahead of the clock.
add_executable(paced_reader ${CMAKE_CURRENT_LIST_DIR}/paced_reader.cpp)
