// Placeholder until its owner fills it in.
#include "core/options.h"

TOpciones::TOpciones(std::string path) : IniFileName(std::move(path)) {}
void TOpciones::Load() {}
void TOpciones::Save() {}
void TOpciones::CopyTo(TOpciones&) const {}
std::string GetShellFolder(const std::string&) { return {}; }
