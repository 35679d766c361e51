// The ini rules against arbitrary files: a file read and not changed gives back its bytes; a
// value written reads back as given (cut at a NUL and to the value limit), under any case of
// the key; the other keys read as before; and a save followed by a new read changes nothing.

#include "fuzz_support.h"
#include "player/platform/ini_file.h"

#include <array>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

using kestrune::platform::IniFile;

namespace {

constexpr std::array<const char*, 8> kKeys = {
    "mp3dir", "ext", "skin", "IncSubFold", "NotRepeatSongs", "RunOnStartUp", "AssociateWithFiles",
    "Other"};
constexpr const char* kFallback = "\x01no such key\x01";

std::string mixedCase(const std::string& text, FuzzedDataProvider& in) {
    std::string result = text;
    for (char& c : result) {
        if (in.ConsumeBool())
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32
                                                       : (c >= 'A' && c <= 'Z' ? c + 32 : c));
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const char* section = in.ConsumeBool() ? "Options" : "Other";
    const size_t keyIndex = in.ConsumeIntegralInRange<size_t>(0, kKeys.size() - 1);
    const std::string writtenKey = mixedCase(kKeys[keyIndex], in);
    const std::string value = in.ConsumeRandomLengthString(3000);
    const std::string contents = in.ConsumeRemainingBytesAsString();

    const std::string path = fuzz_support::scratchFile("options.ini");
    fuzz_support::writeTestFile(path, contents);

    IniFile ini(path);
    FUZZ_CHECK(ini.readable());
    FUZZ_CHECK(ini.fileContents() == contents);

    std::array<std::array<std::string, kKeys.size()>, 2> before;
    for (size_t s = 0; s < 2; ++s)
        for (size_t k = 0; k < kKeys.size(); ++k)
            before[s][k] = ini.readString(s == 0 ? "Options" : "Other", kKeys[k], kFallback);

    if (!ini.writeString(section, writtenKey, value)) {
        FUZZ_CHECK(value.find_first_of("\r\n") != std::string::npos);
        FUZZ_CHECK(ini.fileContents() == contents);
        return 0;
    }
    std::string expected = value.substr(0, value.find('\0'));
    expected = expected.substr(0, IniFile::kMaxValueLength);

    auto check = [&](const IniFile& file) {
        for (size_t s = 0; s < 2; ++s) {
            const char* name = s == 0 ? "Options" : "Other";
            for (size_t k = 0; k < kKeys.size(); ++k) {
                const std::string got = file.readString(name, kKeys[k], kFallback);
                if (k == keyIndex && std::string(name) == section)
                    FUZZ_CHECK(got == expected);
                else
                    FUZZ_CHECK(got == before[s][k]);
            }
        }
    };
    check(ini);
    ini.Save();
    IniFile reread(path);
    FUZZ_CHECK(reread.fileContents() == ini.fileContents());
    check(reread);
    return 0;
}
