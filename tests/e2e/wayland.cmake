# The program on a Wayland desktop (scripts/rig.sh's sway with waybar), driven through its
# StatusNotifierItem and the rig's own pointer.
# virtual_pointer: a pointer on a headless wlroots compositor, through its virtual-pointer
# protocol (the Wayland rig's drag test). Built where the Wayland client library is.
pkg_check_modules(WAYLAND_CLIENT IMPORTED_TARGET wayland-client)
find_program(WAYLAND_SCANNER wayland-scanner)
if(WAYLAND_CLIENT_FOUND AND WAYLAND_SCANNER)
  set(vp_xml ${CMAKE_CURRENT_LIST_DIR}/../tools/wlr-virtual-pointer-unstable-v1.xml)
  set(vp_out ${CMAKE_CURRENT_BINARY_DIR}/virtual_pointer_protocol)
  add_custom_command(
    OUTPUT ${vp_out}/wlr-virtual-pointer-unstable-v1-client-protocol.h ${vp_out}/wlr-virtual-pointer-unstable-v1-protocol.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${vp_out}
    COMMAND ${WAYLAND_SCANNER} client-header ${vp_xml} ${vp_out}/wlr-virtual-pointer-unstable-v1-client-protocol.h
    COMMAND ${WAYLAND_SCANNER} private-code ${vp_xml} ${vp_out}/wlr-virtual-pointer-unstable-v1-protocol.c
    DEPENDS ${vp_xml})
  add_executable(virtual_pointer ${CMAKE_CURRENT_LIST_DIR}/../tools/virtual_pointer.cpp
    ${vp_out}/wlr-virtual-pointer-unstable-v1-protocol.c)
  target_include_directories(virtual_pointer PRIVATE ${vp_out})
  target_link_libraries(virtual_pointer PRIVATE PkgConfig::WAYLAND_CLIENT)

  add_test(NAME e2e_wayland COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/wayland.sh)
  set_tests_properties(e2e_wayland PROPERTIES RUN_SERIAL TRUE TIMEOUT 300 LABELS e2e
    ENVIRONMENT "KESTRUNE_BIN=$<TARGET_FILE:kestrune>;TONE_PROBE=$<TARGET_FILE:tone_probe>;LEVEL_PROBE=$<TARGET_FILE:level_probe>;DBUS_FLOOD=$<TARGET_FILE:dbus_flood>;VIRTUAL_POINTER=$<TARGET_FILE:virtual_pointer>;KESTRUNE_SOURCE=${PROJECT_SOURCE_DIR}")
endif()
