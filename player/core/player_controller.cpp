// The controller's commands and the player's reports. UI thread only (see the header).

#include "player/core/player_controller.h"

#include "player/core/app_paths.h"
#include "player/core/options.h"
#include "player/core/random_engine.h"
#include "player/engine/playable.h"
#include "player/library/folder_search.h"
#include "player/platform/folder_path.h"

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
    : QObject(parent), setup(std::move(setup)), cycle([this] { return whatToRemember(); }),
      handOver(std::make_shared<WalkHandOver>()), failures([this] { retryOutput(); }) {
    handOver->controller = this;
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

    cacheFile = libraryCachePath(iniPath);
    cycle.read(stateFilePath(iniPath));
    // The engine starts at 100, which a missing or bad value means.
    if (const std::optional<int> volume = cycle.rememberedVolume()) {
        AudioPlayer->SetVolume(*volume);
        volumeKnown = true;
    }
}

bool PlayerController::ready() const {
    return AudioPlayer && Options && RandomEngine && SongList;
}

void PlayerController::wirePlayerEvents() {
    AudioPlayer->OnSongEnd = [this](TPlayer*) {
        if (!forwardInHistory())
            PlayNextSong();
    };
    AudioPlayer->OnDuration = [this](TPlayer*, int64_t ms) { nowPlaying_.setLength(ms); };
    AudioPlayer->OnTimecode = [this](TPlayer*, int64_t ms) { nowPlaying_.setElapsed(ms); };
    AudioPlayer->OnPosition = [this](TPlayer*, uint32_t value) { nowPlaying_.setPosition(value); };
    // A song has played once its first sound was decoded and written, whether or not any view
    // shows its progress.
    AudioPlayer->OnSoundStarted = [this](TPlayer*) { songIsPlaying(); };
    AudioPlayer->OnVolume = [this](TPlayer*, int32_t value) {
        volumeKnown = true;
        emit volumeChanged(value);
    };
    // The three come together, bit rate first, then the sample rate, then the channels.
    AudioPlayer->OnBitrate = [this](TPlayer*, int16_t value) { streamBitrate = value; };
    AudioPlayer->OnFrequency = [this](TPlayer*, uint32_t value) { streamFrequency = value; };
    AudioPlayer->OnChannels = [this](TPlayer*, uint8_t value) {
        nowPlaying_.setStream(streamBitrate, streamFrequency, value);
    };
    AudioPlayer->OnSongError = [this](TPlayer*, const std::string& text) { songFailed(text); };
    AudioPlayer->OnOutputError = [this](TPlayer*, const std::string& text) {
        outputFailedReport(text);
    };
    AudioPlayer->OnState = [this](TPlayer*, PlayState state) {
        // A song that has played to its end has played, whether or not its progress was
        // reported on the way.
        if (state == PlayState::Ended)
            songIsPlaying();
        nowPlaying_.setState(state);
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
    // The indices are the new list's now.
    currentIndex = CycleMemory::leaveOut(currentSong_, *SongList, *RandomEngine);
    lastHeardIndex = currentSounded ? currentIndex : -1;
}

void PlayerController::restoreCycle() {
    cycle.restore({libraryBuiltWith->mp3dir, libraryBuiltWith->ext, libraryBuiltWith->IncSubFold},
                  *SongList, *RandomEngine);
}

std::optional<CycleMemory::Current> PlayerController::whatToRemember() const {
    if (!AudioPlayer || !Options)
        return std::nullopt;
    CycleMemory::Current now;
    if (libraryBuiltWith)
        now.library = LibraryCache::Settings{libraryBuiltWith->mp3dir, libraryBuiltWith->ext,
                                             libraryBuiltWith->IncSubFold};
    now.drawingFromIndex = cache && SongList && SongList->empty();
    now.songs = SongList.get();
    now.random = RandomEngine.get();
    if (volumeKnown)
        now.volume = AudioPlayer->Volume;
    return now;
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
    cycle.writeNow();
    exiting_ = true;
    failures.stopOutputRetry();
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
    cycle.writeNow();
    AudioPlayer.reset(); // releases the audio engine at once, without a Stop
    Exit();
}

void PlayerController::startSong(const std::string& path) {
    const bool couldGoPrevious = canGoPrevious();
    // Into the history once it is heard (songIsPlaying), after the song it follows; until then
    // Previous goes back to that one.
    history.started();
    currentSounded = false;
    currentIndex = -1;
    nextSongWanted = false;
    failures.songStarted();
    currentSong_ = path;
    AudioPlayer->Open(path);
    AudioPlayer->Play();
    stoppedByCommand = false;
    cycle.writeSoon();
    nowPlaying_.startSong(path);
    historyMoved(couldGoPrevious);
}

void PlayerController::replay(const SongHistory::Song& song, bool couldGoPrevious) {
    currentSounded = false;
    currentIndex = -1;
    currentIsChosen_ = song.chosen;
    failures.songStarted();
    currentSong_ = song.path;
    AudioPlayer->Stop();
    AudioPlayer->Open(song.path);
    AudioPlayer->Play();
    stoppedByCommand = false;
    nowPlaying_.startSong(song.path);
    nowPlaying_.show(PlayState::Playing);
    historyMoved(couldGoPrevious);
}

void PlayerController::historyMoved(bool couldGoPrevious) {
    if (canGoPrevious() != couldGoPrevious)
        emit canGoPreviousChanged(canGoPrevious());
}

bool PlayerController::forwardInHistory() {
    const bool couldGoPrevious = canGoPrevious();
    const std::optional<SongHistory::Song> song = history.forward();
    if (!song)
        return false;
    replay(*song, couldGoPrevious);
    return true;
}

void PlayerController::Previous() {
    if (!AudioPlayer || !canGoPrevious())
        return;
    if (const std::optional<SongHistory::Song> song = history.back())
        replay(*song, true);
}

void PlayerController::Next() {
    if (!AudioPlayer)
        return;
    if (!forwardInHistory())
        newSong();
}

bool PlayerController::canGoPrevious() const {
    return !exiting_ && history.canGoBack();
}

void PlayerController::startFirstSong(const std::optional<std::string>& file) {
    if (firstSongStarted_ || !AudioPlayer)
        return;
    firstSongStarted_ = true;
    if (file)
        PlayFile(*file);
    else
        newSong();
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
    int32_t index = RandomEngine->Next();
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
}

void PlayerController::PlayFile(const std::string& path) {
    if (!AudioPlayer || path.empty())
        return;
    currentIsChosen_ = true;
    AudioPlayer->Stop();
    startSong(path);
    nowPlaying_.show(PlayState::Playing);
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
    if (failures.givenUp()) {
        // Nothing is paused: the display offers to resume, and resuming means a new song.
        newSong();
    } else if (AudioPlayer->State == PlayState::Paused || stoppedByCommand) {
        // Paused: on from where it paused. Stopped (the media controls' Stop): the song again
        // from its start, which is where Stop left it.
        nowPlaying_.show(PlayState::Playing);
        AudioPlayer->Play();
        stoppedByCommand = false;
    } else {
        failures.stopOutputRetry();
        nowPlaying_.show(PlayState::Paused);
        AudioPlayer->Pause();
    }
}

void PlayerController::Again() {
    if (!AudioPlayer)
        return;
    AudioPlayer->Stop();
    AudioPlayer->Play();
    stoppedByCommand = false;
    nowPlaying_.show(PlayState::Playing);
    if (!currentSong_.empty())
        nowPlaying_.startSong(currentSong_);
}

void PlayerController::newSong() {
    if (!AudioPlayer)
        return;
    AudioPlayer->Stop();
    PlayNextSong();
    nowPlaying_.show(PlayState::Playing);
}

void PlayerController::Play() {
    if (!AudioPlayer || AudioPlayer->State == PlayState::Playing)
        return;
    if (currentSong_.empty() || failures.givenUp()) {
        newSong();
        return;
    }
    nowPlaying_.show(PlayState::Playing);
    AudioPlayer->Play();
    stoppedByCommand = false;
}

void PlayerController::Pause() {
    if (!AudioPlayer || AudioPlayer->State != PlayState::Playing)
        return;
    failures.stopOutputRetry();
    nowPlaying_.show(PlayState::Paused);
    AudioPlayer->Pause();
}

void PlayerController::Stop() {
    failures.stopOutputRetry();
    if (!AudioPlayer || AudioPlayer->State == PlayState::Stopped)
        return;
    nowPlaying_.show(PlayState::Paused);
    AudioPlayer->Stop();
    stoppedByCommand = true;
}

void PlayerController::seekAndPlay(int perMille) {
    if (!AudioPlayer)
        return;
    AudioPlayer->Seek(perMille);
    AudioPlayer->Play();
    stoppedByCommand = false;
    nowPlaying_.show(PlayState::Playing);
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
    nowPlaying_.setProgress(heard, static_cast<uint32_t>(heard * 1000 / length));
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

PlayState PlayerController::playState() const {
    return AudioPlayer ? AudioPlayer->State : PlayState::Stopped;
}

int PlayerController::volume() const {
    return AudioPlayer ? AudioPlayer->Volume : 0;
}

bool PlayerController::exiting() const {
    return exiting_;
}

bool PlayerController::givenUp() const {
    return failures.givenUp();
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
    failures.songHeard();
    if (!currentSounded)
        lastHeardIndex = currentIndex;
    currentSounded = true;
    if (currentSong_.empty())
        return;
    const bool couldGoPrevious = canGoPrevious();
    history.heard(currentSong_, currentIsChosen_);
    historyMoved(couldGoPrevious);
}

void PlayerController::songFailed(const std::string& reason) {
    if (!AudioPlayer || !SongList)
        return;
    const std::string failedName = kestrune::platform::fileNameOf(currentSong_);
    if (!currentSounded) {
        // A song heard before that cannot be played any more (gone meanwhile) leaves the
        // history. (One that fails after its sound began this time, a read error on the way,
        // stays.)
        const bool couldGoPrevious = canGoPrevious();
        history.failed(currentSong_);
        historyMoved(couldGoPrevious);
    }
    const FailurePolicy::SongVerdict verdict =
        failures.songFailed(currentSong_, currentIsChosen_, librarySize());
    switch (verdict.action) {
    case FailurePolicy::SongAction::ReportChosen:
        PlayNextSong();
        emit chosenFileFailed(display(reason));
        return;
    case FailurePolicy::SongAction::GiveUp: {
        AudioPlayer->Stop();
        nowPlaying_.show(PlayState::Paused);
        const QString text =
            QStringLiteral("None of the last %1 songs could be played. The last one, %2: %3")
                .arg(verdict.songsCounted)
                .arg(display(failedName), display(reason));
        emit givenUpShown(display(reason));
        emit playbackGivenUp(text, display(reason));
        return;
    }
    case FailurePolicy::SongAction::Skip:
        PlayNextSong();
        emit songSkipped(QByteArray::fromStdString(failedName), sentence(display(reason)));
        return;
    }
}

void PlayerController::outputFailedReport(const std::string& reason) {
    if (!AudioPlayer)
        return;
    // The engine stands paused where the sound stopped; RESUME or any song tries again, and
    // so does the retry, until the output plays (a sound server restarted, a device back).
    nowPlaying_.show(PlayState::Paused);
    const bool firstOfRun = failures.outputFailed();
    emit outputFailing(display(reason));
    if (firstOfRun)
        emit outputFailed(display(reason));
}

// A Play sent a retry ago that has not failed since has brought the sound back.
void PlayerController::retryOutput() {
    if (!failures.retryingOutput() || exiting_ || !AudioPlayer) {
        failures.stopOutputRetry();
        return;
    }
    switch (AudioPlayer->State) {
    case PlayState::Playing:
        failures.stopOutputRetry();
        nowPlaying_.show(PlayState::Playing);
        emit outputBack();
        break;
    case PlayState::Paused:
        AudioPlayer->Play();
        break;
    default: // stopped, or the song has ended meanwhile: nothing to resume
        failures.stopOutputRetry();
        break;
    }
}
