#pragma once
// The user's seven settings and their file, options.ini.

#include <string>

class TOpciones {
public:
    // Stores the path; writes the nine-line default file when no file exists there. Does not
    // load. Throws std::system_error when the default file cannot be written.
    explicit TOpciones(std::string path);

    void Load();                       // never fails; missing keys read as "ERROR" / false
    void Save();                       // throws std::runtime_error("Unable to write to <path>")
    void CopyTo(TOpciones& Dest) const; // everything but IniFileName

    const std::string IniFileName;
    std::string mp3dir;
    std::string ext;
    std::string skin;
    bool IncSubFold = false;
    bool NotRepeatSongs = false;
    bool RunOnStartUp = false;
    bool AssociateWithFiles = false;
};

// The per-user folder recorded under Name ("Personal": documents, "Startup": autostart),
// without a trailing delimiter, or "" when there is none.
std::string GetShellFolder(const std::string& Name);
