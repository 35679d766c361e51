#include "player/core/options.h"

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

std::string defaultFile(const std::string& iniFileName, const std::string& defaultSkin) {
    std::string text;
    for (const std::string& line : {
             std::string("[Options]"),
             std::string(),
             "mp3dir=" + oneLine(GetShellFolder("Personal")),
             std::string("ext=") + kPlayedExtensions,
             "skin=" + oneLine(defaultSkin.empty() ? folderPart(iniFileName) + "skin_default.jpg"
                                                   : defaultSkin),
             std::string("IncSubFold=Yes"),
             std::string("NotRepeatSongs=Yes"),
             std::string("RunOnStartUp=No"),
             std::string("AssociateWithFiles=No"),
         })
        text.append(line).append(kCrLf);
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
    mp3dir = ini.readString(kSection, "mp3dir", kMissing);
    ext = ini.readString(kSection, "ext", kMissing);
    skin = ini.readString(kSection, "skin", kMissing);
    IncSubFold = ini.readString(kSection, "IncSubFold", kMissing) == "Yes";
    NotRepeatSongs = ini.readString(kSection, "NotRepeatSongs", kMissing) == "Yes";
    RunOnStartUp = ini.readString(kSection, "RunOnStartUp", kMissing) == "Yes";
    AssociateWithFiles = ini.readString(kSection, "AssociateWithFiles", kMissing) == "Yes";
    NotifySongChange = ini.readString(kSection, "NotifySongChange", kMissing) == "Yes";
    LevelLoudness = ini.readString(kSection, "LevelLoudness", kMissing) == "Yes";
    LevelLoudnessLoaded = LevelLoudness;
}

// All seven keys go into the file in one atomic replacement: the file afterwards holds either
// all of them or, when anything fails, exactly what it held before.
void TOpciones::Save() {
    const std::runtime_error failure("Unable to write to " + IniFileName);
    IniFile ini(IniFileName);
    if (ini.tooLarge())
        failTooLarge(IniFileName);
    if (!ini.readable())
        throw failure; // writing it back would lose what it holds
    const std::pair<const char*, std::string> keys[] = {
        {"mp3dir", mp3dir},
        {"ext", ext},
        {"skin", skin},
        {"IncSubFold", yesNoText(IncSubFold)},
        {"NotRepeatSongs", yesNoText(NotRepeatSongs)},
        {"RunOnStartUp", yesNoText(RunOnStartUp)},
        {"AssociateWithFiles", yesNoText(AssociateWithFiles)},
    };
    for (const auto& [key, value] : keys) {
        if (!ini.writeString(kSection, key, value))
            throw failure;
    }
    // "\n" cannot be a value read from a line: it says the key is missing.
    const bool levelLoudnessInFile = ini.readString(kSection, "LevelLoudness", "\n") != "\n";
    if ((levelLoudnessInFile || LevelLoudness != LevelLoudnessLoaded) &&
        !ini.writeString(kSection, "LevelLoudness", yesNoText(LevelLoudness)))
        throw failure;
    try {
        ini.Save();
    } catch (const kestrune::platform::RefusedWrite& e) {
        throw std::runtime_error(std::string(failure.what()) + ": " + e.what());
    } catch (const std::system_error&) {
        throw failure;
    }
}

void TOpciones::CopyTo(TOpciones& Dest) const {
    Dest.mp3dir = mp3dir;
    Dest.ext = ext;
    Dest.skin = skin;
    Dest.IncSubFold = IncSubFold;
    Dest.NotRepeatSongs = NotRepeatSongs;
    Dest.RunOnStartUp = RunOnStartUp;
    Dest.AssociateWithFiles = AssociateWithFiles;
    Dest.NotifySongChange = NotifySongChange;
    Dest.LevelLoudness = LevelLoudness;
}

std::string GetShellFolder(const std::string& Name) {
    if (Name == "Personal")
        return kestrune::platform::documentsFolder();
    if (Name == "Startup")
        return kestrune::platform::autostartFolder();
    return {};
}
