kestrune_add_test(aux_windows_about_readme
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_about_readme.cpp
  LIBS kestrune_aux_windows Qt6::Test
  TIMEOUT 60)
