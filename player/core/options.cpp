#include "player/core/options.h"

#include "player/engine/formats.h"
#include "player/platform/ini_file.h"
#include "player/platform/xdg_folders.h"

#include <cerrno>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>

using kestrune::platform::IniFile;

namespace {

constexpr const char* kSection = "Options";
constexpr const char* kMissing = "ERROR";
constexpr const char* kCrLf = "\r\n";

const char* yesNoText(bool value) {
    return value ? "Yes" : "No";
}

// A folder whose name holds a line break cannot stand in one line; it is left out.
std::string oneLine(std::string value) {
    return value.find_first_of("\r\n") == std::string::npos ? value : std::string();
}

std::string folderPart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// What the default file fills in that is not fixed.
struct DefaultValues {
    std::string songFolder;
    std::string skin;
};

// How a key is read and written: a text as it stands (missing: "ERROR"), or a switch, on only
// for exactly "Yes" (missing: off) and written "Yes" or "No".
enum class KeyKind { Text, Switch };

// When Save writes a key.
enum class Saved {
    Always,
    Never,  // set by hand only: Save leaves its line as it is
    WhenSet // only once it reads otherwise than a missing key would (a switch turned on), or
            // when the file names it already, so that an older file is not filled with it
};

// One key of the file. Exactly one of text and flag is set, as kind says. defaultValue gives
// its value in the default file; nullptr: the default file has no line for it.
struct OptionKey {
    const char* name;
    KeyKind kind;
    std::string TOpciones::*text;
    bool TOpciones::*flag;
    std::string (*defaultValue)(const DefaultValues&);
    Saved saved;
};

constexpr OptionKey textKey(const char* name, std::string TOpciones::*field,
                            std::string (*defaultValue)(const DefaultValues&)) {
    return {name, KeyKind::Text, field, nullptr, defaultValue, Saved::Always};
}

constexpr OptionKey switchKey(const char* name, bool TOpciones::*field,
                              std::string (*defaultValue)(const DefaultValues&),
                              Saved saved = Saved::Always) {
    return {name, KeyKind::Switch, nullptr, field, defaultValue, saved};
}

std::string yes(const DefaultValues&) {
    return "Yes";
}

std::string no(const DefaultValues&) {
    return "No";
}

// The keys in the order of the default file; Save adds missing ones in this order too.
const OptionKey kKeys[] = {
    textKey("mp3dir", &TOpciones::mp3dir, [](const DefaultValues& d) { return d.songFolder; }),
    textKey("ext", &TOpciones::ext,
            [](const DefaultValues&) { return kestrune::engine::playedExtensions(); }),
    textKey("skin", &TOpciones::skin, [](const DefaultValues& d) { return d.skin; }),
    switchKey("IncSubFold", &TOpciones::IncSubFold, yes),
    switchKey("NotRepeatSongs", &TOpciones::NotRepeatSongs, yes),
    switchKey("RunOnStartUp", &TOpciones::RunOnStartUp, no),
    switchKey("AssociateWithFiles", &TOpciones::AssociateWithFiles, no),
    switchKey("NotifySongChange", &TOpciones::NotifySongChange, nullptr, Saved::Never),
    switchKey("LevelLoudness", &TOpciones::LevelLoudness, nullptr, Saved::WhenSet),
};

std::string textOf(const OptionKey& key, const TOpciones& options) {
    return key.kind == KeyKind::Text ? options.*key.text : yesNoText(options.*key.flag);
}

// What a key the file does not name reads as, written as Save would write it.
std::string missingText(const OptionKey& key) {
    return key.kind == KeyKind::Text ? kMissing : yesNoText(false);
}

std::string defaultFile(const std::string& iniFileName, const std::string& defaultSkin) {
    const DefaultValues values{
        oneLine(GetShellFolder("Personal")),
        oneLine(defaultSkin.empty() ? folderPart(iniFileName) + "skin_default.jpg" : defaultSkin)};
    std::string text = std::string("[") + kSection + "]" + kCrLf + kCrLf;
    for (const OptionKey& key : kKeys) {
        if (key.defaultValue)
            text.append(key.name).append("=").append(key.defaultValue(values)).append(kCrLf);
    }
    return text;
}

} // namespace

TOpciones::TOpciones(std::string path, const std::string& defaultSkin)
    : IniFileName(std::move(path)) {
    struct stat st {};
    if (::stat(IniFileName.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            return;
        throw std::system_error(EISDIR, std::generic_category(),
                                "Unable to write to " + IniFileName);
    }
    try {
        // Written whole or not at all: a half-written default would never be replaced.
        kestrune::platform::writeFileAtomically(IniFileName, defaultFile(IniFileName, defaultSkin),
                                                false, 0600);
    } catch (const kestrune::platform::RefusedWrite& e) {
        throw std::runtime_error("Unable to write to " + IniFileName + ": " + e.what());
    } catch (const std::system_error& e) {
        throw std::system_error(e.code(), "Unable to write to " + IniFileName);
    }
}

namespace {

[[noreturn]] void failTooLarge(const std::string& path) {
    throw std::runtime_error("The options file " + path + " is too large (more than " +
                             std::to_string(IniFile::kMaxFileSize / (1024 * 1024)) +
                             " MB); it has been left as it is");
}

} // namespace

void TOpciones::Load() {
    const IniFile ini(IniFileName);
    if (ini.tooLarge())
        failTooLarge(IniFileName);
    for (const OptionKey& key : kKeys) {
        const std::string value = ini.readString(kSection, key.name, kMissing);
        if (key.kind == KeyKind::Text)
            this->*key.text = value;
        else
            this->*key.flag = value == "Yes";
    }
}

// Every key that Save writes goes into the file in one atomic replacement: the file afterwards
// holds either all of them or, when anything fails, exactly what it held before.
void TOpciones::Save() {
    const std::runtime_error failure("Unable to write to " + IniFileName);
    IniFile ini(IniFileName);
    if (ini.tooLarge())
        failTooLarge(IniFileName);
    if (!ini.readable())
        throw failure; // writing it back would lose what it holds
    for (const OptionKey& key : kKeys) {
        if (key.saved == Saved::Never)
            continue;
        const std::string value = textOf(key, *this);
        // No value holds a line break, so "\n" stands for a key the file does not name.
        if (key.saved == Saved::WhenSet && value == missingText(key) &&
            ini.readString(kSection, key.name, "\n") == "\n")
            continue;
        if (!ini.writeString(kSection, key.name, value))
            throw failure;
    }
    try {
        ini.Save();
    } catch (const kestrune::platform::RefusedWrite& e) {
        throw std::runtime_error(std::string(failure.what()) + ": " + e.what());
    } catch (const std::system_error&) {
        throw failure;
    }
}

void TOpciones::CopyTo(TOpciones& Dest) const {
    for (const OptionKey& key : kKeys) {
        if (key.kind == KeyKind::Text)
            Dest.*key.text = this->*key.text;
        else
            Dest.*key.flag = this->*key.flag;
    }
}

std::string GetShellFolder(const std::string& Name) {
    if (Name == "Personal")
        return kestrune::platform::documentsFolder();
    if (Name == "Startup")
        return kestrune::platform::autostartFolder();
    return {};
}
