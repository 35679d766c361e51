kestrune_add_test(aux_windows_about_readme
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/about_readme_test.cpp
  LIBS kestrune_aux_windows Qt6::Test
  TIMEOUT 60)
