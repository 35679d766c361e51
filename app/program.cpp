// TForm1's start-up: FormCreate builds the shared objects, StartUp builds the song library,
// puts the icon into the tray and starts the first song; WMPlayFile plays a file handed over
// by a second start; LoadSongs fills SongList and sets up RandomEngine. UI thread only.

#include "core/app_paths.h"
#include "core/folder_search.h"
#include "core/options.h"
#include "core/random_engine.h"
#include "settings_ui/form2.h"
#include "window/application.h"
#include "window/form1.h"
#include "window/icons.h"
#include "window/tray_icon.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <sys/stat.h>

namespace {

const QString kNoSongsText =
    QStringLiteral("No mp3 files have been found in current folder. \n\r\n\r"
                   "Specify a folder containing mp3s files in the folowing dialog box.");

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

void TForm1::FormCreate() {
    // An error stops the steps after it; the form stays, and the report shows the text.
    Reported([this] {
        ImageList1 = MakeImageList1();
        PositionDragging = false;
        VolumeDragging = false;

        AppFolder = Setup.appFolder.empty() ? ProgramFolder() : Setup.appFolder;
        if (AppFolder.back() != '/')
            AppFolder += '/';

        AudioPlayer = Setup.engineFactory ? std::make_unique<TPlayerXAudio>(Setup.engineFactory)
                                          : std::make_unique<TPlayerXAudio>();
        wirePlayerEvents();

        // Outside the program folder (an installed program) the default file would name a
        // skin beside the options file; it must name the one beside the program.
        const std::string iniPath = OptionsFilePath(AppFolder);
        const bool outsideProgramFolder = iniPath != AppFolder + "options.ini";
        const bool existed = fileExists(iniPath);
        Options = std::make_unique<TOpciones>(iniPath);
        if (outsideProgramFolder && !existed) {
            Options->Load();
            Options->skin = AppFolder + "skin_default.jpg";
            Options->Save();
        }
        Options->Load();

        RandomEngine = std::make_unique<TRandomEngine>();
        SongList = std::make_unique<std::vector<std::string>>();

        SetUpWindow(Options->skin); // the shape, the track colour, the skin, drops
    });
}

void TForm1::wirePlayerEvents() {
    AudioPlayer->OnSongEnd = [this](TPlayer*) { PlayNextSong(); };
    AudioPlayer->OnDuration = [this](TPlayer*, const std::string& text) { ShowDuration(text); };
    // A song counts as playing once it has moved past its start (an opened song reports
    // 00:00 and position 0 before a sound is made).
    AudioPlayer->OnTimecode = [this](TPlayer*, const std::string& text) {
        if (text != "00:00")
            songIsPlaying();
        ShowTimecode(text);
    };
    AudioPlayer->OnPosition = [this](TPlayer*, uint32_t value) {
        if (value > 0)
            songIsPlaying();
        ShowPosition(value);
    };
    AudioPlayer->OnVolume = [this](TPlayer*, int32_t value) { ShowVolume(value); };
    AudioPlayer->OnBitrate = [this](TPlayer*, int16_t value) { ShowBitrate(value); };
    AudioPlayer->OnFrequency = [this](TPlayer*, uint32_t value) { ShowFrequency(value); };
    AudioPlayer->OnChannels = [this](TPlayer*, uint8_t value) { ShowChannels(value); };
    AudioPlayer->OnSongError = [this](TPlayer*, const std::string& text) { SongFailed(text); };
    AudioPlayer->OnOutputError = [this](TPlayer*, const std::string& text) { OutputFailed(text); };
}

bool TForm1::StartUp(const std::optional<std::string>& firstArgument) {
    if (!AudioPlayer || !Options || !RandomEngine || !SongList)
        return false; // FormCreate failed and has reported why
    if (!LoadSongs()) {
        Exit1Click();
        return false;
    }
    if (Exiting)
        return false;

    // The first song is started before the tray icon is made, so that the sound does not
    // wait for the tray; the icon then comes with the song's name and the playing picture,
    // where the song's start would have put them.
    if (firstArgument)
        PlayFile(*firstArgument);
    else
        SpeedButton7Click();

    const QString tip =
        Edit2->text().isEmpty() ? QGuiApplication::applicationDisplayName() : Edit2->text();
    TrayIcon = std::make_unique<TTrayIcon>(ImageList1[1], tip);
    TrayIcon->OnLeftButtonDown = [this](TTrayIcon*) { TrayIconLeftButtonDown(); };
    TrayIcon->OnRightButtonUp = [this](TTrayIcon*) { TrayIconRightButtonUp(); };
    TrayIcon->OnRightButtonDown = [this](TTrayIcon*) { TrayIconRightButtonDown(); };
    QApplication::setWindowIcon(ImageList1[1]);

    if (Form2)
        Form2->EnableAllControls();
    return true;
}

void TForm1::WMPlayFile(const std::string& path) {
    // Nothing readable arrived, or the program is past Exit: nothing to play.
    if (path.empty() || Exiting || !AudioPlayer)
        return;
    PlayFile(path);
}

bool TForm1::LoadSongs() {
    for (;;) {
        if (Exiting || !Options || !SongList || !RandomEngine)
            return false;
        std::string folder = Options->mp3dir;
        if (folder.empty() || folder.back() != '/')
            folder += '/';
        if (HasFiles(folder, Options->ext, Options->IncSubFold)) {
            // The folder may change between the two walks; an empty result is treated as
            // "no songs", never as an empty range.
            std::vector<std::string> found;
            if (Setup.findFiles)
                Setup.findFiles(folder, Options->ext, Options->IncSubFold, found);
            else
                FindFiles(folder, Options->ext, Options->IncSubFold, found);
            if (!found.empty()) {
                *SongList = std::move(found);
                RandomEngine->Reset();
                RandomEngine->SetMin(0);
                RandomEngine->SetMax(static_cast<int32_t>(SongList->size()) - 1);
                RandomEngine->NoRepeat = Options->NotRepeatSongs;
                return true;
            }
        }
        ShowMessageBox(nullptr, QMessageBox::Warning, QStringLiteral("Warning"), kNoSongsText);
        if (Exiting || !Form2)
            return false;
        Form2->Options = Options.get();
        if (Form2->exec() != QDialog::Accepted)
            return false;
    }
}

void TForm1::SessionEnd() {
    if (Exiting)
        return;
    AudioPlayer.reset(); // releases the audio engine at once, without a Stop
    Exit1Click();
}
