# Read by cpack after the build (CPACK_PROJECT_CONFIG_FILE): the package's description, with
# the played formats that format_lists listed, in lines of at most 76 characters.
include("${CPACK_KESTRUNE_FORMATS_FILE}")
set(text "Kestrune lives in the notification area and plays the songs of one folder \
(${KESTRUNE_FORMAT_NAMES}) in random order, each song once per cycle if asked to. A click on \
its tray icon pauses or resumes, a small skinned window shows what plays, and it answers the \
desktop's media keys.")
string(REPLACE " " ";" words "${text}")
set(description "")
set(line "")
foreach(word IN LISTS words)
  string(LENGTH "${line} ${word}" length)
  if(line STREQUAL "")
    set(line "${word}")
  elseif(length GREATER 76)
    string(APPEND description "${line}\n")
    set(line "${word}")
  else()
    string(APPEND line " ${word}")
  endif()
endforeach()
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${description}${line}")
