# Writes the program folder's Readme.txt (OUT) from resources/Readme.txt (IN), its first line
# naming the build's version (VERSION), the one written in the top CMakeLists.txt. The file
# is rewritten only when its text changes.
file(READ "${IN}" text)
string(REGEX REPLACE "^Kestrune [^\r\n]*" "Kestrune ${VERSION}" text "${text}")
file(WRITE "${OUT}.new" "${text}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUT}.new" "${OUT}")
file(REMOVE "${OUT}.new")
