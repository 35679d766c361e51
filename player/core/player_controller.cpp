// The controller's commands and the player's reports. UI thread only (see the header).

#include "player/core/player_controller.h"

#include "player/core/app_paths.h"
#include "player/library/folder_search.h"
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
    SongList = std::make_unique<std::vector<std::string>>();

    stateFile = stateFilePath(iniPath);
    cacheFile = libraryCachePath(iniPath);
    loudnessFile = loudnessFilePath(iniPath);
    setLevelLoudness(Options->LevelLoudness);
    remembered = readPlayerMemory(stateFile);
    lastSaved = remembered;
    // The engine starts at 100, which a missing or bad value means.
    if (remembered && remembered->volume) {
        AudioPlayer->SetVolume(*remembered->volume);
        volumeKnown = true;
    }
}

bool PlayerController::ready() const {
    return AudioPlayer && Options && RandomEngine && SongList;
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
    // An empty folder setting holds no songs (it is not the whole disk).
    const std::string folder = withTrailingSlash(Options->mp3dir);
    ++libraryGeneration;
    cache.reset();
    drawnFromCache.clear();
    nextSongWanted = false;
    if (!Options->mp3dir.empty() && HasFiles(folder, Options->ext, Options->IncSubFold)) {
        const LibraryCache::Settings settings{Options->mp3dir, Options->ext, Options->IncSubFold};
        if (!libraryBuiltWith) {
            if (std::unique_ptr<LibraryCache> index = LibraryCache::Open(cacheFile, settings)) {
                cache = std::move(index);
                if (remembered &&
                    (remembered->mp3dir != settings.mp3dir || remembered->ext != settings.ext ||
                     remembered->IncSubFold != settings.IncSubFold)) {
                    // A cycle of another library: this one starts its own.
                    remembered->mp3dir = settings.mp3dir;
                    remembered->ext = settings.ext;
                    remembered->IncSubFold = settings.IncSubFold;
                    remembered->played.clear();
                }
                SongList->clear();
                SongList->shrink_to_fit();
                RandomEngine->Reset();
                RandomEngine->NoRepeat = Options->NotRepeatSongs;
                libraryBuiltWith = librarySettingsOf(*Options);
                startBackgroundWalk(settings);
                return true;
            }
        }
        // The folder may change between the two walks; an empty result is treated as
        // "no songs", never as an empty range.
        std::vector<std::string> found;
        if (setup.findFiles)
            setup.findFiles(folder, Options->ext, Options->IncSubFold, found);
        else
            FindFiles(folder, Options->ext, Options->IncSubFold, found);
        if (!found.empty()) {
            // Kept for the whole run: no room for songs that never come (the list grew by
            // doubling, and songs found twice were taken out of it).
            found.shrink_to_fit();
            *SongList = std::move(found);
            RandomEngine->Reset();
            RandomEngine->SetMin(0);
            RandomEngine->SetMax(static_cast<int32_t>(SongList->size()) - 1);
            RandomEngine->NoRepeat = Options->NotRepeatSongs;
            libraryBuiltWith = librarySettingsOf(*Options);
            restoreCycle();
            leaveOutCurrentSong();
            writeCacheLater();
            measureSongs();
            return true;
        }
    }
    emit libraryEmpty();
    return false;
}

void PlayerController::startBackgroundWalk(const LibraryCache::Settings& settings) {
    const std::string folder = withTrailingSlash(settings.mp3dir);
    std::thread([handOver = handOver, generation = libraryGeneration, settings, folder,
                 findFiles = setup.findFiles, cacheFile = cacheFile] {
        std::vector<std::string> found;
        if (findFiles)
            findFiles(folder, settings.ext, settings.IncSubFold, found);
        else
            FindFiles(folder, settings.ext, settings.IncSubFold, found);
        found.shrink_to_fit();
        if (!found.empty())
            writeLibraryCache(cacheFile, settings, found);
        const std::lock_guard lock(handOver->mutex);
        if (PlayerController* controller = handOver->controller)
            QMetaObject::invokeMethod(
                controller,
                [controller, generation, found = std::move(found)]() mutable {
                    controller->walkFinished(generation, std::move(found));
                },
                Qt::QueuedConnection);
    }).detach(); // never waited for: a slow folder must not hold up the end of the program
}

void PlayerController::walkFinished(uint64_t generation, std::vector<std::string> found) {
    if (generation != libraryGeneration || !cache || exiting_ || !ready())
        return;
    cache.reset();
    if (found.empty()) {
        drawnFromCache.clear();
        return; // the folder emptied meanwhile: no songs, as after a walk that found none
    }
    *SongList = std::move(found);
    RandomEngine->Reset();
    RandomEngine->SetMin(0);
    RandomEngine->SetMax(static_cast<int32_t>(SongList->size()) - 1);
    // The cycle goes on: what the last run had played, and what was drawn from the index.
    if (!remembered) {
        remembered.emplace();
        remembered->mp3dir = libraryBuiltWith->mp3dir;
        remembered->ext = libraryBuiltWith->ext;
        remembered->IncSubFold = libraryBuiltWith->IncSubFold;
    }
    remembered->played.insert(remembered->played.end(), drawnFromCache.begin(),
                              drawnFromCache.end());
    std::sort(remembered->played.begin(), remembered->played.end());
    drawnFromCache.clear();
    restoreCycle();
    leaveOutCurrentSong();
    measureSongs();
    emit libraryRefreshed();
    // The index held no song that could be played when one was asked for: the fresh list
    // gives it.
    if (nextSongWanted)
        PlayNextSong();
}

void PlayerController::writeCacheLater() {
    // After the first song has started, once the event loop runs.
    QMetaObject::invokeMethod(
        this,
        [this, generation = libraryGeneration] {
            if (generation != libraryGeneration || exiting_ || !ready() || !libraryBuiltWith ||
                SongList->empty())
                return;
            writeLibraryCache(
                cacheFile,
                {libraryBuiltWith->mp3dir, libraryBuiltWith->ext, libraryBuiltWith->IncSubFold},
                *SongList);
        },
        Qt::QueuedConnection);
}

size_t PlayerController::librarySize() const {
    if (cache && SongList->empty())
        return static_cast<size_t>(cache->size());
    return SongList->size();
}

void PlayerController::playFromCache() {
    const bool noRepeat = RandomEngine->NoRepeat;
    const auto played = [this](uint64_t key) {
        const bool before = remembered && std::binary_search(remembered->played.begin(),
                                                             remembered->played.end(), key);
        return before ||
               std::find(drawnFromCache.begin(), drawnFromCache.end(), key) != drawnFromCache.end();
    };
    const auto unplayed = [&](std::string_view relative) {
        return !noRepeat || !played(songKey(relative));
    };
    std::string path = cache->Draw(unplayed);
    // Only a draw that looked at every entry says the cycle is done; one that gave up leaves
    // the first song to the walk behind the index.
    if (path.empty() && noRepeat && !cache->drawGaveUp()) {
        // Every song of the index that is still there has played: a new cycle, which does not
        // begin with the song that ended the last one unless no other is there.
        if (remembered)
            remembered->played.clear();
        drawnFromCache.clear();
        const std::string folder = withTrailingSlash(libraryBuiltWith->mp3dir);
        const std::string_view current = currentSong_;
        const bool currentInFolder = current.substr(0, folder.size()) == folder;
        path = cache->Draw([&](std::string_view relative) {
            return !(currentInFolder && current.substr(folder.size()) == relative);
        });
        if (path.empty())
            path = cache->Draw(unplayed);
    }
    if (path.empty()) {
        nextSongWanted = true;
        return;
    }
    if (noRepeat)
        drawnFromCache.push_back(songKey(
            std::string_view(path).substr(withTrailingSlash(libraryBuiltWith->mp3dir).size())));
    currentIsChosen_ = false;
    startSong(path);
}

void PlayerController::leaveOutCurrentSong() {
    currentIndex = lastHeardIndex = -1; // the indices are the new list's now
    if (currentSong_.empty())
        return;
    const auto at = std::find(SongList->begin(), SongList->end(), currentSong_);
    if (at == SongList->end())
        return;
    currentIndex = static_cast<int32_t>(at - SongList->begin());
    RandomEngine->setLastDrawn(currentIndex);
    if (currentSounded)
        lastHeardIndex = currentIndex;
}

void PlayerController::restoreCycle() {
    if (!remembered)
        return;
    const PlayerMemory& memory = *remembered;
    const bool sameLibrary = memory.mp3dir == libraryBuiltWith->mp3dir &&
                             memory.ext == libraryBuiltWith->ext &&
                             memory.IncSubFold == libraryBuiltWith->IncSubFold;
    if (sameLibrary && RandomEngine->NoRepeat && !memory.played.empty()) {
        const size_t folderLength = withTrailingSlash(libraryBuiltWith->mp3dir).size();
        for (size_t i = 0; i < SongList->size(); ++i) {
            const std::string_view relative = std::string_view((*SongList)[i]).substr(folderLength);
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
        memory.mp3dir = libraryBuiltWith->mp3dir;
        memory.ext = libraryBuiltWith->ext;
        memory.IncSubFold = libraryBuiltWith->IncSubFold;
        if (cache && SongList->empty()) {
            // Still drawing from the index: the last run's cycle and the songs drawn since.
            if (remembered)
                memory.played = remembered->played;
            memory.played.insert(memory.played.end(), drawnFromCache.begin(), drawnFromCache.end());
            std::sort(memory.played.begin(), memory.played.end());
            memory.played.erase(std::unique(memory.played.begin(), memory.played.end()),
                                memory.played.end());
        } else if (RandomEngine && SongList && RandomEngine->NoRepeat &&
                   RandomEngine->playedCount() > 0) {
            const size_t folderLength = withTrailingSlash(libraryBuiltWith->mp3dir).size();
            memory.played.reserve(static_cast<size_t>(RandomEngine->playedCount()));
            const int32_t ahead = drawnAhead ? drawnAhead->index : -1;
            for (size_t i = 0; i < SongList->size(); ++i)
                if (RandomEngine->wasPlayed(static_cast<int32_t>(i)) &&
                    static_cast<int32_t>(i) != ahead)
                    memory.played.push_back(
                        songKey(std::string_view((*SongList)[i]).substr(folderLength)));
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

PlayerController::LibrarySettings PlayerController::librarySettingsOf(const TOpciones& options) {
    return {options.mp3dir, options.ext, options.IncSubFold, options.NotRepeatSongs};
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
    loudness.reset(); // waits for its thread a bounded time
    stopOutputRetry();
    if (AudioPlayer)
        AudioPlayer->Stop();
    AudioPlayer.reset();
    Options.reset();
    RandomEngine.reset();
    SongList.reset();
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
    if (!AudioPlayer || !RandomEngine || !SongList)
        return;
    if (SongList->empty() && cache) {
        playFromCache();
        return;
    }
    if (SongList->empty())
        return;
    int32_t index = takeDrawnAhead();
    if (index < 0)
        index = RandomEngine->Next();
    if (RandomEngine->NoRepeat && index == lastHeardIndex &&
        RandomEngine->playedCount() < RandomEngine->size()) {
        // A new cycle met the song heard last before any other was heard (those drawn in
        // between could not be played): another one now, that one later in the cycle.
        const int32_t other = RandomEngine->Next();
        RandomEngine->markUnplayed(index);
        index = other;
    }
    if (index < 0 || static_cast<size_t>(index) >= SongList->size())
        return;
    currentIsChosen_ = false;
    startSong((*SongList)[static_cast<size_t>(index)]);
    currentIndex = index;
    drawAhead();
}

void PlayerController::drawAhead() {
    if (!loudness || !RandomEngine || !SongList || SongList->empty())
        return;
    const int32_t index = RandomEngine->Next();
    if (index < 0 || static_cast<size_t>(index) >= SongList->size())
        return;
    drawnAhead = DrawnAhead{libraryGeneration, index, (*SongList)[static_cast<size_t>(index)]};
    loudness->measureFirst(drawnAhead->path);
}

int32_t PlayerController::takeDrawnAhead() {
    if (!drawnAhead)
        return -1;
    const DrawnAhead ahead = std::move(*drawnAhead);
    drawnAhead.reset();
    // Still the same song of the same library, and (without repetition) still drawn in its
    // cycle: a library built or refreshed since starts its cycle afresh.
    if (ahead.generation != libraryGeneration || ahead.index < 0 ||
        static_cast<size_t>(ahead.index) >= SongList->size() ||
        (*SongList)[static_cast<size_t>(ahead.index)] != ahead.path ||
        (RandomEngine->NoRepeat && !RandomEngine->wasPlayed(ahead.index)))
        return -1;
    return ahead.index;
}

void PlayerController::measureSongs() {
    if (loudness && SongList && !SongList->empty())
        loudness->setSongs(*SongList);
}

void PlayerController::setLevelLoudness(bool on) {
    if (!AudioPlayer || exiting_ || on == (loudness != nullptr))
        return;
    if (!on) {
        AudioPlayer->setLevelling({});
        loudness.reset();
        return;
    }
    loudness = std::make_unique<BackgroundMeasure>(loudnessFile, setup.loudnessMeasure);
    AudioPlayer->setLevelling(loudness->lookup());
    measureSongs();
    // The song that plays was drawn before: the next one is drawn now.
    if (!drawnAhead && !currentIsChosen_ && !currentSong_.empty())
        drawAhead();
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
    return SongList.get();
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
    if (!AudioPlayer || !SongList)
        return;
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
