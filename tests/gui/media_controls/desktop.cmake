# The desktop's media controls: song tags (fixtures made with sox and lame, and TagLib for
# the tag kinds lame does not write), file URIs, and the MPRIS2 objects on a private bus.
pkg_check_modules(TAGLIB_TESTS REQUIRED IMPORTED_TARGET taglib)
kestrune_add_test(song_tags_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/song_tags_test.cpp
  LIBS gui_media_controls PkgConfig::TAGLIB_TESTS
  LABELS sanitize)
kestrune_add_test(tag_reader_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tag_reader_test.cpp
  LIBS gui_media_controls)
kestrune_add_test(mpris_service_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/file_uri_test.cpp ${CMAKE_CURRENT_LIST_DIR}/mpris_service_test.cpp
  LIBS gui_media_controls kestrune_test_support Qt6::Test)
kestrune_add_test(song_notifier_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/song_notifier_test.cpp
  LIBS gui_media_controls kestrune_test_support)
