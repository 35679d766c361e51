// The controller's commands and the player's reports. UI thread only (see the header).

#include "player/core/player_controller.h"

#include "player/core/app_paths.h"
#include "player/core/options.h"
#include "player/core/random_engine.h"
#include "player/engine/playable.h"

#include <QAbstractEventDispatcher>
#include <QFile>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <thread>

namespace {

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The file-name part of a path: everything after the last "/".
std::string fileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

QString display(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

// A full stop after a text whose last character sorts after ".", as the error report writes.
QString sentence(const QString& text) {
    return !text.isEmpty() && text.back() > QChar('.') ? text + '.' : text;
}

} // namespace

struct PlayerController::WalkHandOver {
    std::mutex mutex;
    PlayerController* controller = nullptr; // nullptr once the controller is gone
};

PlayerController::PlayerController(PlayerControllerSetup setup, QObject* parent)
    : QObject(parent), setup(std::move(setup)), handOver(std::make_shared<WalkHandOver>()) {
    handOver->controller = this;
    stateTimer.setSingleShot(true);
    connect(&stateTimer, &QTimer::timeout, this, [this] { saveState(); });
}

PlayerController::~PlayerController() {
    const std::lock_guard lock(handOver->mutex);
    handOver->controller = nullptr;
}

void PlayerController::Create() {
    appFolder_ = withTrailingSlash(setup.appFolder.empty() ? programFolder() : setup.appFolder);

    AudioPlayer = setup.engineFactory ? std::make_unique<TPlayerXAudio>(setup.engineFactory)
                                      : std::make_unique<TPlayerXAudio>();
    wirePlayerEvents();
    AudioPlayer->setProgressReporting(progressShown, false);

    // Outside the program folder (an installed program) the default file would name a skin
    // beside the options file; it must name the one beside the program.
    const std::string iniPath = optionsFilePath(appFolder_);
    const bool outsideProgramFolder = iniPath != appFolder_ + "options.ini";
    const bool existed = fileExists(iniPath);
    Options = std::make_unique<TOpciones>(iniPath);
    if (outsideProgramFolder && !existed) {
        Options->Load();
        Options->skin = appFolder_ + "skin_default.jpg";
        Options->Save();
    }
    Options->Load();

    RandomEngine = std::make_unique<TRandomEngine>();
    SongLibrary::Setup librarySetup = setup.library;
    librarySetup.indexFile = libraryCachePath(iniPath);
    librarySetup.findFiles = setup.findFiles;
    librarySetup.post = [link = handOver](std::function<void()> task) {
        const std::lock_guard lock(link->mutex);
        if (PlayerController* controller = link->controller)
            QMetaObject::invokeMethod(controller, std::move(task), Qt::QueuedConnection);
    };
    library = std::make_unique<SongLibrary>(std::move(librarySetup));
    library->onRefreshed = [this] { libraryWalked(); };
    library->onChanged = [this](const std::vector<int32_t>& placeOfOld) {
        libraryFolderChanged(placeOfOld);
    };
    library->onFolderThere = [this](bool there) { songFolderThere(there); };

    stateFile = stateFilePath(iniPath);
    remembered = readPlayerMemory(stateFile);
    lastSaved = remembered;
    // The engine starts at 100, which a missing or bad value means.
    if (remembered && remembered->volume) {
        AudioPlayer->SetVolume(*remembered->volume);
        volumeKnown = true;
    }
}

bool PlayerController::ready() const {
    return AudioPlayer && Options && RandomEngine && library;
}

void PlayerController::wirePlayerEvents() {
    AudioPlayer->OnSongEnd = [this](TPlayer*) {
        if (!currentUnheard && heardUpTo < history.size())
            replayFromHistory(heardUpTo);
        else
            PlayNextSong();
    };
    AudioPlayer->OnDuration = [this](TPlayer*, const std::string& text) {
        emit durationChanged(QString::fromStdString(text));
    };
    AudioPlayer->OnTimecode = [this](TPlayer*, const std::string& text) {
        emit timecodeChanged(QString::fromStdString(text));
    };
    AudioPlayer->OnPosition = [this](TPlayer*, uint32_t value) { emit positionChanged(value); };
    // A song has played once its first sound was decoded and written, whether or not any view
    // shows its progress.
    AudioPlayer->OnSoundStarted = [this](TPlayer*) { songIsPlaying(); };
    AudioPlayer->OnVolume = [this](TPlayer*, int32_t value) {
        volumeKnown = true;
        emit volumeChanged(value);
    };
    AudioPlayer->OnBitrate = [this](TPlayer*, int16_t value) { emit bitrateChanged(value); };
    AudioPlayer->OnFrequency = [this](TPlayer*, uint32_t value) { emit frequencyChanged(value); };
    AudioPlayer->OnChannels = [this](TPlayer*, uint8_t value) { emit channelsChanged(value); };
    AudioPlayer->OnSongError = [this](TPlayer*, const std::string& text) { songFailed(text); };
    AudioPlayer->OnOutputError = [this](TPlayer*, const std::string& text) {
        outputFailedReport(text);
    };
    AudioPlayer->OnState = [this](TPlayer*, uint8_t state) {
        // A song that has played to its end has played, whether or not its progress was
        // reported on the way.
        if (state == 3)
            songIsPlaying();
        emit playStateChanged(state);
    };
}

bool PlayerController::LoadSongs() {
    if (exiting_ || !ready())
        return false;
    nextSongWanted = false;
    const LibrarySettings settings{Options->mp3dir, Options->ext, Options->IncSubFold};
    switch (library->build(settings, !libraryBuiltWith)) {
    case SongLibrary::Built::FromIndex:
    case SongLibrary::Built::Walking:
        if (remembered && remembered->library != settings) {
            // A cycle of another library: this one starts its own.
            remembered->library = settings;
            remembered->played.clear();
        }
        RandomEngine->Reset();
        RandomEngine->NoRepeat = Options->NotRepeatSongs;
        libraryBuiltWith = librarySettingsOf(*Options);
        return true;
    case SongLibrary::Built::Walked:
        RandomEngine->Reset();
        RandomEngine->SetMin(0);
        RandomEngine->SetMax(static_cast<int32_t>(library->songs().size()) - 1);
        RandomEngine->NoRepeat = Options->NotRepeatSongs;
        libraryBuiltWith = librarySettingsOf(*Options);
        restoreCycle();
        leaveOutCurrentSong();
        return true;
    case SongLibrary::Built::Empty:
        break;
    }
    emit libraryEmpty();
    return false;
}

void PlayerController::libraryWalked() {
    if (exiting_ || !ready())
        return;
    RandomEngine->Reset();
    RandomEngine->SetMin(0);
    RandomEngine->SetMax(static_cast<int32_t>(library->songs().size()) - 1);
    // The cycle goes on: what the last run had played, and what was drawn from the index.
    if (!remembered) {
        remembered.emplace();
        remembered->library = libraryBuiltWith->library;
    }
    const std::vector<uint64_t>& drawn = library->drawnFromIndex();
    remembered->played.insert(remembered->played.end(), drawn.begin(), drawn.end());
    std::sort(remembered->played.begin(), remembered->played.end());
    restoreCycle();
    leaveOutCurrentSong();
    emit libraryRefreshed();
    // The index held no song that could be played when one was asked for: the fresh list
    // gives it.
    if (nextSongWanted)
        PlayNextSong();
}

void PlayerController::libraryFolderChanged(const std::vector<int32_t>& placeOfOld) {
    if (exiting_ || !ready())
        return;
    const auto moved = [&placeOfOld](int32_t index) {
        return index >= 0 && static_cast<size_t>(index) < placeOfOld.size()
                   ? placeOfOld[static_cast<size_t>(index)]
                   : -1;
    };
    // The played songs that are still there stay played; the new ones are not.
    std::vector<int32_t> played;
    if (RandomEngine->NoRepeat)
        for (size_t i = 0; i < placeOfOld.size(); ++i)
            if (placeOfOld[i] >= 0 && RandomEngine->wasPlayed(static_cast<int32_t>(i)))
                played.push_back(placeOfOld[i]);
    currentIndex = moved(currentIndex);
    lastHeardIndex = moved(lastHeardIndex);
    const std::vector<std::string>& songs = library->songs();
    if (!songs.empty()) {
        RandomEngine->SetMin(0);
        RandomEngine->SetMax(static_cast<int32_t>(songs.size()) - 1);
        RandomEngine->Reset();
        for (const int32_t index : played)
            RandomEngine->markPlayed(index);
        if (currentIndex >= 0)
            RandomEngine->setLastDrawn(currentIndex);
        else if (lastHeardIndex >= 0)
            RandomEngine->setLastDrawn(lastHeardIndex);
    }
    saveStateSoon();
    emit libraryChanged();
    // A song was wanted while the folder held none.
    if (nextSongWanted && !songs.empty())
        PlayNextSong();
}

void PlayerController::songFolderThere(bool there) {
    if (!there || exiting_ || !ready() || !waitingForFolder_)
        return;
    waitingForFolder_ = false;
    emit waitingForSongFolder(false);
    PlayNextSong();
}

void PlayerController::waitForSongFolder() {
    nextSongWanted = false;
    if (waitingForFolder_)
        return;
    waitingForFolder_ = true;
    emit waitingForSongFolder(true);
}

size_t PlayerController::librarySize() const {
    return library ? library->size() : 0;
}

void PlayerController::playFromIndex() {
    const auto playedBefore = [this](uint64_t key) {
        return remembered &&
               std::binary_search(remembered->played.begin(), remembered->played.end(), key);
    };
    SongLibrary::IndexDraw draw =
        library->drawFromIndex(RandomEngine->NoRepeat, playedBefore, currentSong_);
    if (draw.cycleEnded) {
        if (remembered)
            remembered->played.clear();
        library->cycleEnded();
    }
    if (draw.path.empty()) {
        nextSongWanted = true;
        return;
    }
    currentIsChosen_ = false;
    startSong(draw.path);
}

void PlayerController::leaveOutCurrentSong() {
    currentIndex = lastHeardIndex = -1; // the indices are the new list's now
    if (currentSong_.empty())
        return;
    const std::vector<std::string>& songs = library->songs();
    const auto at = std::find(songs.begin(), songs.end(), currentSong_);
    if (at == songs.end())
        return;
    currentIndex = static_cast<int32_t>(at - songs.begin());
    RandomEngine->setLastDrawn(currentIndex);
    if (currentSounded)
        lastHeardIndex = currentIndex;
}

void PlayerController::restoreCycle() {
    if (!remembered)
        return;
    const PlayerMemory& memory = *remembered;
    const bool sameLibrary = memory.library == libraryBuiltWith->library;
    if (sameLibrary && RandomEngine->NoRepeat && !memory.played.empty()) {
        const std::vector<std::string>& songs = library->songs();
        for (size_t i = 0; i < songs.size(); ++i) {
            const std::string_view relative = library->relativePath(songs[i]);
            if (std::binary_search(memory.played.begin(), memory.played.end(), songKey(relative)))
                RandomEngine->markPlayed(static_cast<int32_t>(i));
        }
    }
    // Only the first library carries the remembered cycle; a library built again (other
    // settings) starts its own.
    remembered.reset();
}

void PlayerController::saveState() {
    if (!AudioPlayer || !Options || stateFile.empty())
        return;
    PlayerMemory memory;
    if (libraryBuiltWith) {
        memory.library = libraryBuiltWith->library;
        if (library && library->drawingFromIndex()) {
            // Still drawing from the index: the last run's cycle and the songs drawn since.
            if (remembered)
                memory.played = remembered->played;
            const std::vector<uint64_t>& drawn = library->drawnFromIndex();
            memory.played.insert(memory.played.end(), drawn.begin(), drawn.end());
            std::sort(memory.played.begin(), memory.played.end());
            memory.played.erase(std::unique(memory.played.begin(), memory.played.end()),
                                memory.played.end());
        } else if (RandomEngine && library && RandomEngine->NoRepeat &&
                   RandomEngine->playedCount() > 0) {
            const std::vector<std::string>& songs = library->songs();
            memory.played.reserve(static_cast<size_t>(RandomEngine->playedCount()));
            for (size_t i = 0; i < songs.size(); ++i)
                if (RandomEngine->wasPlayed(static_cast<int32_t>(i)))
                    memory.played.push_back(songKey(library->relativePath(songs[i])));
            std::sort(memory.played.begin(), memory.played.end());
        }
    } else if (remembered) {
        // No library yet: the remembered cycle stays for a later start.
        memory = *remembered;
    }
    if (volumeKnown)
        memory.volume = AudioPlayer->Volume;
    else if (lastSaved)
        memory.volume = lastSaved->volume;
    if (lastSaved && *lastSaved == memory)
        return;
    stateTimer.stop();
    lastStateWrite = std::chrono::steady_clock::now();
    if (writePlayerMemory(stateFile, memory))
        lastSaved = std::move(memory);
}

void PlayerController::saveStateSoon() {
    if (stateTimer.isActive())
        return;
    const auto since = lastStateWrite ? std::chrono::steady_clock::now() - *lastStateWrite
                                      : std::chrono::steady_clock::duration::max();
    // Before the event loop exists (the first song of a start) nothing could run a timer.
    if (since >= StateWriteInterval || !QAbstractEventDispatcher::instance()) {
        saveState();
        return;
    }
    stateTimer.start(
        std::chrono::duration_cast<std::chrono::milliseconds>(StateWriteInterval - since) +
        std::chrono::milliseconds(1));
}

PlayerController::BuiltWith PlayerController::librarySettingsOf(const TOpciones& options) {
    return {{options.mp3dir, options.ext, options.IncSubFold}, options.NotRepeatSongs};
}

bool PlayerController::libraryMatchesOptions() const {
    return Options && libraryBuiltWith && *libraryBuiltWith == librarySettingsOf(*Options);
}

void PlayerController::Exit() {
    if (exiting_)
        return;
    saveState();
    stateTimer.stop();
    exiting_ = true;
    stopOutputRetry();
    if (AudioPlayer)
        AudioPlayer->Stop();
    AudioPlayer.reset();
    Options.reset();
    RandomEngine.reset();
    library.reset();
    emit exited();
}

void PlayerController::sessionEnd() {
    if (exiting_)
        return;
    saveState();
    AudioPlayer.reset(); // releases the audio engine at once, without a Stop
    Exit();
}

void PlayerController::startSong(const std::string& path) {
    const bool couldGoPrevious = canGoPrevious();
    // Into the history once it is heard (songIsPlaying), after the song it follows; until then
    // Previous goes back to that one.
    currentUnheard = true;
    currentSounded = false;
    currentIndex = -1;
    nextSongWanted = false;
    givenUp_ = false;
    if (waitingForFolder_) {
        waitingForFolder_ = false;
        emit waitingForSongFolder(false);
    }
    currentSong_ = path;
    AudioPlayer->Open(path);
    AudioPlayer->Play();
    stoppedByCommand = false;
    saveStateSoon();
    emit songChanged(QByteArray::fromStdString(path));
    historyMoved(couldGoPrevious);
}

void PlayerController::replayFromHistory(size_t index) {
    const bool couldGoPrevious = canGoPrevious();
    heardUpTo = index + 1;
    currentUnheard = false;
    currentSounded = false;
    currentIndex = -1;
    const PlayedSong& song = history[index];
    currentIsChosen_ = song.chosen;
    givenUp_ = false;
    currentSong_ = song.path;
    AudioPlayer->Stop();
    AudioPlayer->Open(song.path);
    AudioPlayer->Play();
    stoppedByCommand = false;
    emit songChanged(QByteArray::fromStdString(song.path));
    emit playStateShown(1);
    historyMoved(couldGoPrevious);
}

void PlayerController::historyMoved(bool couldGoPrevious) {
    if (canGoPrevious() != couldGoPrevious)
        emit canGoPreviousChanged(canGoPrevious());
}

void PlayerController::Previous() {
    if (!AudioPlayer || !canGoPrevious())
        return;
    replayFromHistory(currentUnheard ? heardUpTo - 1 : heardUpTo - 2);
}

void PlayerController::Next() {
    if (!AudioPlayer)
        return;
    if (!currentUnheard && heardUpTo < history.size())
        replayFromHistory(heardUpTo);
    else
        newSong();
}

bool PlayerController::canGoPrevious() const {
    return !exiting_ && heardUpTo >= (currentUnheard ? 1u : 2u);
}

void PlayerController::PlayNextSong() {
    if (!AudioPlayer || !RandomEngine || !library)
        return;
    if (!library->folderThere()) {
        waitForSongFolder(); // nothing drawn, failed or played until it is back
        return;
    }
    if (library->drawingFromIndex()) {
        playFromIndex();
        return;
    }
    const std::vector<std::string>& songs = library->songs();
    if (songs.empty()) {
        nextSongWanted = true; // the first song that joins plays
        return;
    }
    int32_t index = RandomEngine->Next();
    if (RandomEngine->NoRepeat && index == lastHeardIndex &&
        RandomEngine->playedCount() < RandomEngine->size()) {
        // A new cycle met the song heard last before any other was heard (those drawn in
        // between could not be played): another one now, that one later in the cycle.
        const int32_t other = RandomEngine->Next();
        RandomEngine->markUnplayed(index);
        index = other;
    }
    if (index < 0 || static_cast<size_t>(index) >= songs.size())
        return;
    if (RandomEngine->NoRepeat && RandomEngine->playedCount() >= RandomEngine->size())
        library->cycleEnded();
    currentIsChosen_ = false;
    startSong(songs[static_cast<size_t>(index)]);
    currentIndex = index;
}

void PlayerController::PlayFile(const std::string& path) {
    if (!AudioPlayer || path.empty())
        return;
    currentIsChosen_ = true;
    AudioPlayer->Stop();
    startSong(path);
    emit playStateShown(1);
}

void PlayerController::playChosenFile(const std::string& path) {
    if (!AudioPlayer || path.empty())
        return;
    if (!chosenFileWaiting.empty())
        std::fprintf(stderr, "kestrune: %s not played: a newer file was handed over\n",
                     chosenFileWaiting.c_str());
    const uint64_t serial = ++chosenFileSerial;
    chosenFileWaiting = path;
    auto answer = [link = handOver, serial, path](const std::optional<std::string>& problem) {
        std::unique_lock lock(link->mutex);
        PlayerController* controller = link->controller;
        if (!controller)
            return;
        if (QThread::currentThread() == controller->thread()) {
            lock.unlock(); // the controller lives on as long as its own thread runs this
            controller->chosenFileChecked(serial, path, problem);
        } else {
            QMetaObject::invokeMethod(
                controller,
                [controller, serial, path, problem] {
                    controller->chosenFileChecked(serial, path, problem);
                },
                Qt::QueuedConnection);
        }
    };
    if (setup.checkChosenFile)
        setup.checkChosenFile(path, std::move(answer));
    else
        kestrune::engine::checkPlayable(path, kestrune::engine::kPlayableCheckLimit,
                                        std::move(answer));
}

void PlayerController::chosenFileChecked(uint64_t serial, const std::string& path,
                                         const std::optional<std::string>& problem) {
    if (serial != chosenFileSerial)
        return; // replaced by a newer file, and said so then
    chosenFileWaiting.clear();
    if (!AudioPlayer || exiting_)
        return;
    if (problem) {
        emit chosenFileFailed(display(*problem));
        return;
    }
    PlayFile(path);
}

void PlayerController::pauseResume() {
    if (!AudioPlayer)
        return;
    if (givenUp_) {
        // Nothing is paused: the display offers to resume, and resuming means a new song.
        newSong();
    } else if (AudioPlayer->State == 2 || stoppedByCommand) {
        // Paused: on from where it paused. Stopped (the media controls' Stop): the song again
        // from its start, which is where Stop left it.
        emit playStateShown(1);
        AudioPlayer->Play();
        stoppedByCommand = false;
    } else {
        stopOutputRetry();
        emit playStateShown(2);
        AudioPlayer->Pause();
    }
}

void PlayerController::Again() {
    if (!AudioPlayer)
        return;
    AudioPlayer->Stop();
    AudioPlayer->Play();
    stoppedByCommand = false;
    emit playStateShown(1);
    if (!currentSong_.empty())
        emit songChanged(QByteArray::fromStdString(currentSong_));
}

void PlayerController::newSong() {
    if (!AudioPlayer)
        return;
    AudioPlayer->Stop();
    PlayNextSong();
    emit playStateShown(1);
}

void PlayerController::Play() {
    if (!AudioPlayer || AudioPlayer->State == 1)
        return;
    if (currentSong_.empty() || givenUp_) {
        newSong();
        return;
    }
    emit playStateShown(1);
    AudioPlayer->Play();
    stoppedByCommand = false;
}

void PlayerController::Pause() {
    if (!AudioPlayer || AudioPlayer->State != 1)
        return;
    stopOutputRetry();
    emit playStateShown(2);
    AudioPlayer->Pause();
}

void PlayerController::Stop() {
    stopOutputRetry();
    if (!AudioPlayer || AudioPlayer->State == 0)
        return;
    emit playStateShown(2);
    AudioPlayer->Stop();
    stoppedByCommand = true;
}

void PlayerController::seekAndPlay(int perMille) {
    if (!AudioPlayer)
        return;
    AudioPlayer->Seek(perMille);
    AudioPlayer->Play();
    stoppedByCommand = false;
    emit playStateShown(1);
    if (const int64_t length = lengthMilliseconds(); length > 0)
        emit seeked(length * std::clamp(perMille, 0, 1000) / 1000);
}

void PlayerController::seekToMilliseconds(int64_t milliseconds) {
    const int64_t length = lengthMilliseconds();
    if (!AudioPlayer || length <= 0 || milliseconds < 0 || milliseconds > length)
        return;
    AudioPlayer->seekMilliseconds(milliseconds);
    emit seeked(milliseconds);
}

void PlayerController::setProgressShown(bool shown) {
    if (shown == progressShown)
        return;
    progressShown = shown;
    if (!AudioPlayer)
        return;
    AudioPlayer->setProgressReporting(shown, false);
    if (!shown)
        return;
    // What the engine has heard so far, so that a view shows the current values before its
    // first paint; the engine's own reports follow.
    const int64_t length = AudioPlayer->lengthInMilliseconds();
    if (length <= 0)
        return;
    const int64_t heard = std::clamp<int64_t>(AudioPlayer->positionInMilliseconds(), 0, length);
    const int64_t seconds = heard / 1000;
    emit timecodeChanged(QStringLiteral("%1:%2")
                             .arg(seconds / 60, 2, 10, QChar('0'))
                             .arg(seconds % 60, 2, 10, QChar('0')));
    emit positionChanged(static_cast<quint32>(heard * 1000 / length));
}

void PlayerController::SetVolume(int level) {
    if (!AudioPlayer)
        return;
    volumeKnown = true;
    // The engine reports the new level (volumeChanged) once it has set it; until then the
    // slider's thumb stays where the user left it.
    AudioPlayer->SetVolume(std::clamp(level, 0, 100));
}

void PlayerController::volumeStepUp(int n) {
    if (!AudioPlayer)
        return;
    volumeKnown = true;
    AudioPlayer->SetVolume(std::min(AudioPlayer->Volume + n, 100));
    if (100 - AudioPlayer->Volume < n)
        AudioPlayer->SetVolume(100);
    emit volumeChanged(AudioPlayer->Volume);
}

void PlayerController::volumeStepDown(int n) {
    if (!AudioPlayer)
        return;
    volumeKnown = true;
    AudioPlayer->SetVolume(std::max(0, AudioPlayer->Volume - n));
    emit volumeChanged(AudioPlayer->Volume);
}

const std::string& PlayerController::currentSong() const {
    return currentSong_;
}

bool PlayerController::currentIsChosen() const {
    return currentIsChosen_;
}

int PlayerController::playState() const {
    return AudioPlayer ? AudioPlayer->State : 0;
}

int PlayerController::volume() const {
    return AudioPlayer ? AudioPlayer->Volume : 0;
}

bool PlayerController::exiting() const {
    return exiting_;
}

bool PlayerController::givenUp() const {
    return givenUp_;
}

// Both come from the engine, exact, whether or not time and position reports are posted.
int64_t PlayerController::lengthMilliseconds() const {
    return AudioPlayer ? AudioPlayer->lengthInMilliseconds() : 0;
}

int64_t PlayerController::positionMilliseconds() const {
    return AudioPlayer ? AudioPlayer->positionInMilliseconds() : 0;
}

std::optional<quint32> PlayerController::positionPerMille() const {
    const int64_t length = lengthMilliseconds();
    if (length <= 0)
        return std::nullopt;
    const int64_t heard = std::clamp<int64_t>(positionMilliseconds(), 0, length);
    return static_cast<quint32>(heard * 1000 / length);
}

const std::string& PlayerController::appFolder() const {
    return appFolder_;
}

TOpciones* PlayerController::options() const {
    return Options.get();
}

const std::vector<std::string>* PlayerController::songList() const {
    return library ? &library->songs() : nullptr;
}

TRandomEngine* PlayerController::randomEngine() const {
    return RandomEngine.get();
}

TPlayerXAudio* PlayerController::audioPlayer() const {
    return AudioPlayer.get();
}

void PlayerController::songIsPlaying() {
    failedSongs.clear();
    outputFailureShown = false;
    if (!currentSounded)
        lastHeardIndex = currentIndex;
    currentSounded = true;
    if (!currentUnheard || currentSong_.empty())
        return;
    const bool couldGoPrevious = canGoPrevious();
    currentUnheard = false;
    // Heard after going back: the songs gone back over give way to it, as in a browser's
    // history, so that Previous goes back to what was heard just before.
    history.resize(heardUpTo);
    history.push_back({currentSong_, currentIsChosen_});
    if (history.size() > MaxHistory)
        history.pop_front();
    heardUpTo = history.size();
    historyMoved(couldGoPrevious);
}

void PlayerController::songFailed(const std::string& reason) {
    if (!AudioPlayer || !library)
        return;
    if (!currentIsChosen_ && !library->folderThere()) {
        // Its drive went away: no failure of the song's own.
        AudioPlayer->Stop();
        waitForSongFolder();
        return;
    }
    const std::string failedName = fileNameOf(currentSong_);
    if (!currentSounded) {
        // A song heard before that cannot be played any more (gone meanwhile) leaves the
        // history wherever it stands there; what follows is what a new song would be. (One
        // that fails after its sound began this time, a read error on the way, stays.)
        const bool couldGoPrevious = canGoPrevious();
        const auto gone = [this](const PlayedSong& song) { return song.path == currentSong_; };
        heardUpTo -= static_cast<size_t>(std::count_if(
            history.begin(), history.begin() + static_cast<std::ptrdiff_t>(heardUpTo), gone));
        std::erase_if(history, gone);
        currentUnheard = true; // until the song that follows it is started
        historyMoved(couldGoPrevious);
    }
    if (currentIsChosen_ || librarySize() == 0) {
        // The user chose this file: say why it cannot play, and go on with the library.
        PlayNextSong();
        emit chosenFileFailed(display(reason));
        return;
    }
    // A song drawn again counts once: a library with one good song among broken ones never
    // gives up, however the draws fall.
    failedSongs.insert(currentSong_);
    const int limit = static_cast<int>(std::min<size_t>(MaxFailedSongs, librarySize()));
    if (static_cast<int>(failedSongs.size()) >= limit) {
        failedSongs.clear();
        givenUp_ = true;
        AudioPlayer->Stop();
        emit playStateShown(2);
        const QString text =
            QStringLiteral("None of the last %1 songs could be played. The last one, %2: %3")
                .arg(limit)
                .arg(display(failedName), display(reason));
        emit givenUpShown(display(reason));
        emit playbackGivenUp(text, display(reason));
        return;
    }
    PlayNextSong();
    emit songSkipped(QByteArray::fromStdString(failedName), sentence(display(reason)));
}

void PlayerController::outputFailedReport(const std::string& reason) {
    if (!AudioPlayer)
        return;
    // The engine stands paused where the sound stopped; RESUME or any song tries again, and
    // so does the retry, until the output plays (a sound server restarted, a device back).
    emit playStateShown(2);
    outputRetrying = true;
    if (!outputRetry) {
        outputRetry = new QTimer(this);
        outputRetry->setInterval(OutputRetryMilliseconds);
        connect(outputRetry, &QTimer::timeout, this, &PlayerController::retryOutput);
    }
    if (!outputRetry->isActive())
        outputRetry->start();
    emit outputFailing(display(reason));
    if (outputFailureShown)
        return;
    outputFailureShown = true;
    emit outputFailed(display(reason));
}

// A Play sent a retry ago that has not failed since has brought the sound back.
void PlayerController::retryOutput() {
    if (!outputRetrying || exiting_ || !AudioPlayer) {
        stopOutputRetry();
        return;
    }
    switch (AudioPlayer->State) {
    case 1:
        stopOutputRetry();
        emit playStateShown(1);
        emit outputBack();
        break;
    case 2:
        AudioPlayer->Play();
        break;
    default: // stopped, or the song has ended meanwhile: nothing to resume
        stopOutputRetry();
        break;
    }
}

void PlayerController::stopOutputRetry() {
    outputRetrying = false;
    if (outputRetry)
        outputRetry->stop();
}
