#pragma once
// Local file URIs as byte strings: what a file manager puts on a command line and what the
// desktop's media controls send.

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::platform {

// The local path of a "file:" URI ("file:///a/b", "file://localhost/a/b", the scheme in any
// case), percent-decoded into bytes and cut at a query or fragment; nothing for any other
// scheme, a remote host, a relative or empty path, or a path holding a NUL byte. Bytes beyond
// ASCII stand for themselves (the UTF-8 of an IRI's characters).
std::optional<std::string> pathFromFileUri(std::string_view uri);

} // namespace kestrune::platform
