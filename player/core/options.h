#pragma once
// The user's settings and their file, options.ini. The keys are one table in options.cpp (name,
// field, how it is read, its line in the default file, when Save writes it): the default file,
// Load, Save and CopyTo are all made from it, so a new setting is a field here and a row there.

#include <string>

class TOpciones {
public:
    // Stores the path; writes the nine-line default file when no file exists there. Does not
    // load. Throws std::system_error when the default file cannot be written. The default
    // file's skin is defaultSkin, or when that is empty "skin_default.jpg" beside the file (an
    // options file kept away from the program's folder still names the program's skin).
    explicit TOpciones(std::string path, const std::string& defaultSkin = {});

    // Missing keys read as "ERROR" / false. Throws std::runtime_error for a file too large to
    // be an options file (it is left as it is).
    void Load();
    void Save();                        // throws std::runtime_error("Unable to write to <path>")
    void CopyTo(TOpciones& Dest) const; // everything but IniFileName

    const std::string IniFileName;
    std::string mp3dir;
    std::string ext;
    std::string skin;
    bool IncSubFold = false;
    bool NotRepeatSongs = false;
    bool RunOnStartUp = false;
    bool AssociateWithFiles = false;
    // A desktop notification at each song change. Only read: set by hand in the file (the
    // default file has no such key, which means off), and kept there by Save.
    bool NotifySongChange = false;
    // Every song equally loud (its tags' gain, or its measure's). Missing means off; Save
    // writes the key only once the file has it or it is on, so that a default file stays as
    // it was written.
    bool LevelLoudness = false;
};

// The per-user folder recorded under Name ("Personal": documents, "Startup": autostart),
// without a trailing delimiter, or "" when there is none.
std::string GetShellFolder(const std::string& Name);
