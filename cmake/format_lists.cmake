# Writes OUT from the template IN with the lists of played formats that format_lists wrote
# into FORMATS (the engine's table of formats): @KESTRUNE_FORMAT_NAMES@, @KESTRUNE_MIME_TYPES@,
# @KESTRUNE_EXTENSIONS@ and @KESTRUNE_MEDIATYPES@ (the AppStream <mediatype> lines). OUT is
# rewritten only when its text changes.
include("${FORMATS}")
set(KESTRUNE_MEDIATYPES "")
string(REGEX REPLACE ";$" "" types "${KESTRUNE_MIME_TYPES}")
foreach(type IN LISTS types)
  string(APPEND KESTRUNE_MEDIATYPES "    <mediatype>${type}</mediatype>\n")
endforeach()
configure_file("${IN}" "${OUT}" @ONLY)
