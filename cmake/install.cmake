# Installing: `cmake --install <build> --prefix <prefix>` (DESTDIR is honoured) puts
#   <prefix>/lib/kestrune/            the program folder: kestrune, its gui module
#                                     kestrune-gui.so, its input module kestrune-ffmpeg.so,
#                                     Readme.txt, skin_default.jpg
#   <prefix>/bin/kestrune             a relative symbolic link to the program; the program finds
#                                     its folder through /proc/self/exe, which resolves it
#   <prefix>/share/applications/<id>.desktop   the menu entry, which also opens the played types
#   <prefix>/share/metainfo/<id>.metainfo.xml   the AppStream description (software centres)
#   <prefix>/share/icons/hicolor/<size>/apps/<id>.png, .../scalable/apps/<id>.svg   the icon
#   <prefix>/share/man/man1/kestrune.1.gz       the manual page
#   <prefix>/share/doc/kestrune/copyright       the licence (GPL-3.0-or-later)
# where <id> is the application id, KESTRUNE_APP_ID.
# A program folder that its user cannot write keeps its options in the XDG config folder.

set(KESTRUNE_PROGRAM_FOLDER lib/kestrune)

# What the desktop files say of the played formats is made from the engine's table of
# formats: format_lists writes the lists into formats.cmake, from which the metainfo and
# the manual page are filled in at build time and the desktop entry when installing.
set(KESTRUNE_DESKTOP_DIR ${CMAKE_BINARY_DIR}/desktop)
set(KESTRUNE_FORMATS_FILE ${KESTRUNE_DESKTOP_DIR}/formats.cmake)
add_executable(format_lists ${PROJECT_SOURCE_DIR}/resources/desktop/format_lists.cpp)
target_link_libraries(format_lists PRIVATE player_engine)
add_custom_command(OUTPUT ${KESTRUNE_FORMATS_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KESTRUNE_DESKTOP_DIR}
  COMMAND format_lists ${KESTRUNE_FORMATS_FILE}
  DEPENDS format_lists VERBATIM)
# kestrune_fill_in_formats(TEMPLATE OUT): OUT made from TEMPLATE by cmake/format_lists.cmake.
function(kestrune_fill_in_formats template out)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DFORMATS=${KESTRUNE_FORMATS_FILE} -DIN=${template} -DOUT=${out}
      -P ${PROJECT_SOURCE_DIR}/cmake/format_lists.cmake
    DEPENDS ${template} ${KESTRUNE_FORMATS_FILE} ${PROJECT_SOURCE_DIR}/cmake/format_lists.cmake
    VERBATIM)
endfunction()
set(KESTRUNE_METAINFO ${KESTRUNE_DESKTOP_DIR}/${KESTRUNE_APP_ID}.metainfo.xml)
kestrune_fill_in_formats(${PROJECT_SOURCE_DIR}/resources/desktop/${KESTRUNE_APP_ID}.metainfo.xml.in
  ${KESTRUNE_METAINFO})
kestrune_fill_in_formats(${PROJECT_SOURCE_DIR}/resources/desktop/kestrune.1.in
  ${KESTRUNE_DESKTOP_DIR}/kestrune.1)

install(TARGETS kestrune RUNTIME DESTINATION ${KESTRUNE_PROGRAM_FOLDER})
# The gui module beside it, which the program opens by its full path.
install(TARGETS kestrune_gui LIBRARY DESTINATION ${KESTRUNE_PROGRAM_FOLDER})
# The FFmpeg input module beside it, opened the same way when a song first needs it.
install(TARGETS kestrune_ffmpeg LIBRARY DESTINATION ${KESTRUNE_PROGRAM_FOLDER})
# Readme.txt as the build wrote it (with the build's version).
install(FILES ${CMAKE_BINARY_DIR}/kestrune/Readme.txt DESTINATION ${KESTRUNE_PROGRAM_FOLDER})
if(EXISTS ${PROJECT_SOURCE_DIR}/resources/skin_default.jpg)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/skin_default.jpg
    DESTINATION ${KESTRUNE_PROGRAM_FOLDER})
endif()

file(GLOB kestrune_icons ${PROJECT_SOURCE_DIR}/resources/icons/kestrune-*.png)
foreach(icon ${kestrune_icons})
  if(icon MATCHES "kestrune-([0-9]+)\\.png$")
    set(size ${CMAKE_MATCH_1})
    install(FILES ${icon} DESTINATION share/icons/hicolor/${size}x${size}/apps
      RENAME ${KESTRUNE_APP_ID}.png)
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/kestrune.svg
  DESTINATION share/icons/hicolor/scalable/apps RENAME ${KESTRUNE_APP_ID}.svg)
install(FILES ${KESTRUNE_METAINFO} DESTINATION share/metainfo)
# The manual page compressed, as the system's own are (gzip -n: the same bytes every build).
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/kestrune.1.gz
  COMMAND ${GZIP_PROGRAM} -9 -n -c ${KESTRUNE_DESKTOP_DIR}/kestrune.1
    > ${CMAKE_BINARY_DIR}/kestrune.1.gz
  DEPENDS ${KESTRUNE_DESKTOP_DIR}/kestrune.1 VERBATIM)
add_custom_target(kestrune_manual ALL DEPENDS ${CMAKE_BINARY_DIR}/kestrune.1.gz
  ${KESTRUNE_METAINFO} ${KESTRUNE_FORMATS_FILE})
install(FILES ${CMAKE_BINARY_DIR}/kestrune.1.gz DESTINATION share/man/man1)
# The licence, as Debian's packages state it.
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/copyright DESTINATION share/doc/kestrune)

# The link and the desktop entry are made when installing, so that they name the prefix
# given then (cmake --install --prefix), not the one configured.
install(CODE "set(kestrune_app_id ${KESTRUNE_APP_ID})")
install(CODE "include(\"${KESTRUNE_FORMATS_FILE}\")")
install(CODE [[
  set(kestrune_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  file(MAKE_DIRECTORY "${kestrune_root}/bin")
  file(REMOVE "${kestrune_root}/bin/kestrune")
  file(CREATE_LINK "../lib/kestrune/kestrune" "${kestrune_root}/bin/kestrune" SYMBOLIC)
  message(STATUS "Installing: ${kestrune_root}/bin/kestrune -> ../lib/kestrune/kestrune")

  # Exec holds the program's path quoted by the desktop-entry rules: inside double quotes,
  # '"', '`', '$' and '\' take a backslash and '%' is doubled; then, as for every string
  # value, each backslash is doubled once more.
  set(program "${CMAKE_INSTALL_PREFIX}/lib/kestrune/kestrune")
  if(program MATCHES "[\t\r\n]")
    message(FATAL_ERROR "The install prefix holds a control character, which a desktop entry cannot carry: ${CMAKE_INSTALL_PREFIX}")
  endif()
  string(REPLACE "\\" "\\\\" quoted "${program}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "`" "\\`" quoted "${quoted}")
  string(REPLACE "$" "\\$" quoted "${quoted}")
  string(REPLACE "%" "%%" quoted "${quoted}")
  string(REPLACE "\\" "\\\\" quoted "\"${quoted}\"")

  set(entry "[Desktop Entry]
Type=Application
Name=Kestrune
GenericName=Music Player
Comment=Plays the music files of a folder in random order from the notification area
Exec=${quoted} %f
Icon=${kestrune_app_id}
Terminal=false
Categories=AudioVideo;Audio;Player;
StartupWMClass=kestrune
Keywords=music;${KESTRUNE_EXTENSIONS};random;shuffle;
MimeType=${KESTRUNE_MIME_TYPES}
")
  set(desktop "${kestrune_root}/share/applications/${kestrune_app_id}.desktop")
  file(WRITE "${desktop}.new" "${entry}")
  file(RENAME "${desktop}.new" "${desktop}")
  message(STATUS "Installing: ${desktop}")
]])
