# Helper programs for the tests (not tests themselves).

# tone_probe: which tones a WAV recording holds, and where its silences are.
add_executable(tone_probe ${CMAKE_CURRENT_LIST_DIR}/tone_probe.cpp)

# engine_driver: the audio engine driven by commands on standard input (shell tests, benchmarks).
add_executable(engine_driver ${CMAKE_CURRENT_LIST_DIR}/engine_driver.cpp)
target_link_libraries(engine_driver PRIVATE kestrune_engine)

# instance_flood: a peer handing many files to the running instance (end-to-end tests).
add_executable(instance_flood ${CMAKE_CURRENT_LIST_DIR}/instance_flood.cpp)
target_link_libraries(instance_flood PRIVATE kestrune_platform)

# level_probe: the peak level of a recording in short blocks (volume steps, silences).
add_executable(level_probe ${CMAKE_CURRENT_LIST_DIR}/level_probe.cpp)

# virtual_pointer: a pointer on a headless wlroots compositor, through its virtual-pointer
# protocol (the Wayland rig's drag test). Built where the Wayland client library is.
pkg_check_modules(WAYLAND_CLIENT IMPORTED_TARGET wayland-client)
find_program(WAYLAND_SCANNER wayland-scanner)
if(WAYLAND_CLIENT_FOUND AND WAYLAND_SCANNER)
  set(vp_xml ${CMAKE_CURRENT_LIST_DIR}/wlr-virtual-pointer-unstable-v1.xml)
  set(vp_out ${CMAKE_CURRENT_BINARY_DIR}/virtual_pointer_protocol)
  add_custom_command(
    OUTPUT ${vp_out}/wlr-virtual-pointer-unstable-v1-client-protocol.h ${vp_out}/wlr-virtual-pointer-unstable-v1-protocol.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${vp_out}
    COMMAND ${WAYLAND_SCANNER} client-header ${vp_xml} ${vp_out}/wlr-virtual-pointer-unstable-v1-client-protocol.h
    COMMAND ${WAYLAND_SCANNER} private-code ${vp_xml} ${vp_out}/wlr-virtual-pointer-unstable-v1-protocol.c
    DEPENDS ${vp_xml})
  add_executable(virtual_pointer ${CMAKE_CURRENT_LIST_DIR}/virtual_pointer.cpp
    ${vp_out}/wlr-virtual-pointer-unstable-v1-protocol.c)
  target_include_directories(virtual_pointer PRIVATE ${vp_out})
  target_link_libraries(virtual_pointer PRIVATE PkgConfig::WAYLAND_CLIENT)
endif()
