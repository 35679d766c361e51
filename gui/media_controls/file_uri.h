#pragma once
// File URIs of the desktop's media controls, byte for byte: a path that is not UTF-8 is
// percent-encoded as its bytes, and an incoming URI is decoded back into those bytes.

#include <QString>
#include <climits>
#include <optional>
#include <string>

namespace kestrune::desktop {

// "file://" followed by the absolute path, every byte outside the unreserved set and "/"
// percent-encoded.
QString fileUriFromPath(const std::string& path);

// The longest URI that can name a local path: "file://localhost" and a path shorter than
// PATH_MAX with every byte percent-encoded.
inline constexpr qsizetype kMaxFileUriLength = 16 + 3 * (PATH_MAX - 1);

// The local path of a "file:" URI ("file:///a/b", "file://localhost/a/b"), percent-decoded
// into bytes; nothing for any other scheme, a remote host, a relative or empty path, or a
// path holding a NUL byte.
std::optional<std::string> pathFromFileUri(const QString& uri);

} // namespace kestrune::desktop
