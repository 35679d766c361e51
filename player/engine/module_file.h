#pragma once
// The check of a module file before it is mapped. A copy cut short would otherwise load and
// then kill the program (SIGBUS) the first time a missing page is touched.

#include <string>

namespace kestrune::engine {

// Empty when the file at path is a whole shared library for this machine, as far as its
// headers tell: a regular file holding an ELF header of the program's own class, byte order
// and machine, whose program headers, loaded segments and section headers lie within it.
// Otherwise why it is not.
std::string checkModuleFile(const std::string& path);

} // namespace kestrune::engine
