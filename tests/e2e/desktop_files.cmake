# The files an install gives the desktop, each checked by its own validator: the desktop
# entry, the AppStream metainfo, the icons and the manual page.
add_test(NAME desktop_files COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/desktop_files.sh)
# `cmake --install` writes the build's install_manifest.txt: one install of the build at a time.
set_tests_properties(desktop_files PROPERTIES TIMEOUT 120 LABELS install RESOURCE_LOCK build_install
  ENVIRONMENT "KESTRUNE_BUILD_DIR=${CMAKE_BINARY_DIR};KESTRUNE_SOURCE=${PROJECT_SOURCE_DIR}")
