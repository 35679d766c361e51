#pragma once
// The recursive song search over a folder tree. Folder must end with "/". Paths are bytes.

#include <string>
#include <vector>

bool HasFiles(const std::string& Folder, const std::string& Ext, bool Recurse);
void FindFiles(const std::string& Folder, const std::string& Ext, bool Recurse,
               std::vector<std::string>& List);
