# The Debian package, made by CPack's DEB generator from the install rules above (so that the
# package and `cmake --install` put the same files in the same places); scripts/package.sh
# runs it. Its Depends are worked out by dpkg-shlibdeps from the libraries the program and
# its gui module link, and its files are stripped of their debugging information.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrune)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# The install code that writes the link and the desktop entry names CMAKE_INSTALL_PREFIX:
# installing to DESTDIR keeps it /usr rather than CPack's staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Kestrune developers <kestrune@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small tray music player that plays a folder in random order")
# The description names the played formats from the table of formats, which the build lists
# (format_lists): cmake/package_formats.cmake, which cpack reads after the build, writes it.
set(CPACK_KESTRUNE_FORMATS_FILE ${KESTRUNE_FORMATS_FILE})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package_formats.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
