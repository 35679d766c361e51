kestrune_add_test(aux_windows_about_readme
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/about_readme_test.cpp
  LIBS gui_about_readme Qt6::Test
  TIMEOUT 60)
# The program's own Readme.txt, and the files the build puts into the program folder beside it.
target_compile_definitions(aux_windows_about_readme PRIVATE
  KESTRUNE_README="${PROJECT_SOURCE_DIR}/resources/Readme.txt"
  KESTRUNE_PROGRAM_FILES="$<TARGET_FILE_NAME:kestrune>,$<TARGET_FILE_NAME:kestrune_gui>,$<TARGET_FILE_NAME:kestrune_ffmpeg>,Readme.txt,skin_default.jpg")
