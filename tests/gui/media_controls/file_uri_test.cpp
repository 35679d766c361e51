// File URIs both ways, byte for byte.

#include "gui/media_controls/file_uri.h"

#include <gtest/gtest.h>

using kestrune::desktop::fileUriFromPath;
using kestrune::desktop::pathFromFileUri;

// Checks the conversion between paths and file URIs with tables of pairs, first in both
// directions, then for looser URIs that only need to be read, and last for URIs that must give no
// path. Paths are std::string, since a file name may hold bytes that are not valid UTF-8.
TEST(FileUri, PathsRoundTripByteForByte) {
    struct Case {
        std::string path;
        const char* uri;
    };
    const Case cases[] = {
        {"/music/a.mp3", "file:///music/a.mp3"},
        {"/music/two words & more.mp3", "file:///music/two%20words%20%26%20more.mp3"},
        {"/music/100%?#.mp3", "file:///music/100%25%3F%23.mp3"},
        {"/music/caf\xC3\xA9.mp3", "file:///music/caf%C3%A9.mp3"}, // UTF-8 "é"
        {"/music/caf\xE9.mp3", "file:///music/caf%E9.mp3"},        // Latin-1 "é": not UTF-8
        {"/m/a-b_c.~d", "file:///m/a-b_c.~d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(fileUriFromPath(c.path).toStdString(), c.uri);
        EXPECT_EQ(pathFromFileUri(QString::fromLatin1(c.uri)), c.path);
    }
}

TEST(FileUri, WhatClientsSendIsAccepted) {
    struct Case {
        const char* uri;
        std::string path;
    };
    const Case cases[] = {
        {"file://localhost/music/a.mp3", "/music/a.mp3"},
        {"FILE:///music/a.mp3", "/music/a.mp3"},
        {"file:///music/caf\u00e9.mp3", "/music/caf\xC3\xA9.mp3"}, // unencoded: its UTF-8
        {"file:///music/a.mp3?x=1", "/music/a.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        // Decoded as UTF-8, because one row holds an unescaped é.
        EXPECT_EQ(pathFromFileUri(QString::fromUtf8(c.uri)), c.path);
    }
}

TEST(FileUri, OtherUrisAreRefused) {
    // Covers a foreign scheme, a foreign host, a missing or relative path, and an escaped null
    // byte, which no path can contain.
    for (const char* uri : {"http://host/a.mp3", "file://otherhost/a.mp3", "file:", "file://",
                            "/music/a.mp3", "file:music/a.mp3", "file:///a%00b.mp3", ""}) {
        SCOPED_TRACE(uri);
        EXPECT_FALSE(pathFromFileUri(QString::fromLatin1(uri)).has_value());
    }
}
