#pragma once
// Readme.txt of the program's folder, read without the toolkit (so that start-up can tell
// before the windows are made whether the Readme window will report an error).

#include <string>

// The bytes of appFolder + "Readme.txt". Throws std::runtime_error: "Cannot open file <path>"
// when it is missing, not a regular file or cannot be read; "The file <path> is too large to
// show" past 8 MiB.
std::string readReadme(const std::string& appFolder);

// Whether readReadme succeeds for appFolder (so that making TForm4 reports nothing).
bool readmeReadable(const std::string& appFolder);
