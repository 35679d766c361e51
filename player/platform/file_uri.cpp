/*
 * Checks a URI's scheme and host, cuts its query or fragment, and only then decodes the path. That
 * order matters: an encoded "%3F" becomes a "?" in the file name instead of starting a query. A
 * URI that fails a check gives no path.
 */
#include "player/platform/file_uri.h"

namespace kestrune::platform {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters only, independent of the locale.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

std::optional<std::string> pathFromFileUri(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (uri.size() < scheme.size() || !equalsIgnoringCase(uri.substr(0, scheme.size()), scheme))
        return std::nullopt;
    std::string_view rest = uri.substr(scheme.size());
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !equalsIgnoringCase(host, "localhost"))
        return std::nullopt;
    // Keeps the slash, so the result is an absolute path.
    rest = rest.substr(slash);
    // A query or fragment has no place in a file name; a literal "?" or "#" would have been
    // percent-encoded.
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string path;
    path.reserve(rest.size());
    for (size_t i = 0; i < rest.size(); ++i) {
        // Both digits must exist and be hexadecimal: "%41" gives 4 * 16 + 1 = 65, an "A", while
        // "%4" at the end is copied unchanged.
        const int high = rest[i] == '%' && i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(rest[i + 2]) : -1;
        if (low >= 0) {
            path += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            path += rest[i]; // a "%" that starts no escape stands for itself
        }
    }
    // "%00" decodes to a NUL, at which system calls would cut the name short.
    if (path.empty() || path.find('\0') != std::string::npos)
        return std::nullopt;
    return path;
}

} // namespace kestrune::platform
