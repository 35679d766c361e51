# The fuzz harnesses (libFuzzer with ASan + UBSan), built only with clang and
# -DKESTRUNE_FUZZ=ON, in a build folder of their own (scripts/fuzz.sh makes build-fuzz/).
# Each one's seed corpus, tests/fuzz/corpus/NAME/, is replayed as a test labelled "fuzz".
if(NOT KESTRUNE_FUZZ)
  return()
endif()

add_custom_target(kestrune_fuzzers)

function(kestrune_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(fuzz_${name} ${F_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS})
  target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(kestrune_fuzzers fuzz_${name})
  file(GLOB seeds CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/corpus/${name}/*)
  add_test(NAME fuzz_${name}_corpus COMMAND fuzz_${name} -timeout=25 ${seeds})
  set_tests_properties(fuzz_${name}_corpus PROPERTIES LABELS fuzz TIMEOUT 600
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp")
endfunction()

kestrune_add_fuzzer(ini SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_ini.cpp LIBS player_platform)
kestrune_add_fuzzer(instance_message
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_instance_message.cpp LIBS player_platform)
kestrune_add_fuzzer(skin
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_skin.cpp ${PROJECT_SOURCE_DIR}/gui/main_window/skin.cpp
          ${PROJECT_SOURCE_DIR}/player/own_files/skin_file.cpp
  LIBS Qt6::Gui JPEG::JPEG)
kestrune_add_fuzzer(input SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_input.cpp LIBS player_engine)
# The same through the FFmpeg input module (the formats its seeds are of).
kestrune_add_fuzzer(ffmpeg SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_input.cpp LIBS player_engine)
target_compile_definitions(fuzz_ffmpeg PRIVATE
  KESTRUNE_FFMPEG_MODULE="$<TARGET_FILE:kestrune_ffmpeg>")
add_dependencies(fuzz_ffmpeg kestrune_ffmpeg)
kestrune_add_fuzzer(tags
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_tags.cpp ${PROJECT_SOURCE_DIR}/gui/media_controls/song_tags_taglib.cpp
  LIBS player_engine Qt6::Core PkgConfig::TAGLIB)
kestrune_add_fuzzer(loudness SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_loudness.cpp LIBS player_library)
