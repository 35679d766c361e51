// The installed desktop files, which the build makes from the table of formats: the test
// installs the build (`cmake --install`) into a scratch prefix.

#include "player/engine/formats.h"
#include "support/files_and_commands.h"
#include "support/scratch_folder.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace kestrune::engine;
using test_support::run;
using test_support::shellQuote;

namespace {

std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start < list.size()) {
        const size_t end = std::min(list.find(';', start), list.size());
        if (end > start)
            items.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

} // namespace

// The desktop entry, the AppStream metainfo and the manual page that `cmake --install` puts
// in place name every row's MIME types and its name: the build made them from the table.
TEST(Formats, InstalledDesktopFilesNameEveryFormat) {
    const char* build = std::getenv("KESTRUNE_BUILD_DIR");
    const char* cmake = std::getenv("KESTRUNE_CMAKE");
    ASSERT_TRUE(build && cmake) << "run by ctest, which names the build";
    test_support::ScratchFolder scratch;
    const std::string prefix = scratch.path() + "/usr";
    const auto [rc, out] = run(shellQuote(cmake) + " --install " + shellQuote(build) +
                               " --prefix " + shellQuote(prefix) + " 2>&1");
    ASSERT_EQ(rc, 0) << out;

    const std::string entry =
        test_support::readFile(prefix + "/share/applications/org.kestrune.Kestrune.desktop");
    const size_t line = entry.find("\nMimeType=");
    ASSERT_NE(line, std::string::npos) << entry;
    const std::string value = entry.substr(line + 10, entry.find('\n', line + 1) - line - 10);
    const std::vector<std::string> entryTypes = split(value);
    const std::string metainfo =
        test_support::readFile(prefix + "/share/metainfo/org.kestrune.Kestrune.metainfo.xml");
    const auto [manRc, manual] =
        run("zcat " + shellQuote(prefix + "/share/man/man1/kestrune.1.gz"));
    ASSERT_EQ(manRc, 0);
    for (const Format& format : formats()) {
        SCOPED_TRACE(format.name);
        for (const std::string& type : split(format.mimeTypes)) {
            EXPECT_NE(std::find(entryTypes.begin(), entryTypes.end(), type), entryTypes.end())
                << type << " is not in MimeType=" << value;
            EXPECT_NE(metainfo.find("<mediatype>" + type + "</mediatype>"), std::string::npos)
                << type;
        }
        EXPECT_NE(metainfo.find(format.name), std::string::npos);
        EXPECT_NE(manual.find(format.name), std::string::npos);
    }
    EXPECT_EQ(entryTypes, playedMimeTypes()); // and nothing else, each once
}
