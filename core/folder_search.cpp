// Placeholder until its owner fills it in.
#include "core/folder_search.h"

bool HasFiles(const std::string&, const std::string&, bool) { return false; }
void FindFiles(const std::string&, const std::string&, bool, std::vector<std::string>&) {}
