#pragma once
// A private HOME with its XDG folders for the tests of the start-up entry and the file
// association, and small helpers to look at what was written.

#include "player/engine/formats.h"
#include "support/files_and_commands.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace shell_test {

using test_support::readFile;
using test_support::run;
using test_support::shellQuote;
using test_support::writeFile;

// The MimeType value of an entry that names every played type: the formats' table's, in its
// order (MP3's first).
inline std::string playedMimeTypesValue() {
    std::string value;
    for (const std::string& type : kestrune::engine::playedMimeTypes())
        value += type + ";";
    return value;
}

inline bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Sets HOME, XDG_CONFIG_HOME and XDG_DATA_HOME to folders of a temporary directory for the
// length of a test, and puts them back afterwards.
class TempHome : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root = dir_.path().toStdString();
        home = root + "/home";
        config = home + "/.config";
        data = home + "/.local/share";
        ::mkdir(home.c_str(), 0700);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name, value->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
    }

    std::string root, home, config, data;

private:
    QTemporaryDir dir_;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

} // namespace shell_test
