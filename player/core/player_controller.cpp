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

    cycle.read(stateFilePath(iniPath));
    loudnessFile = loudnessFilePath(iniPath);
    setLevelLoudness(Options->LevelLoudness);
    // The engine starts at 100, which a missing or bad value means.
    if (const std::optional<int> volume = cycle.rememberedVolume()) {
        AudioPlayer->SetVolume(*volume);
        volumeKnown = true;
    }
}

bool PlayerController::ready() const {
    return AudioPlayer && Options && RandomEngine && library;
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
        ++libraryBuilds;
        measureSongs();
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
    measureSongs();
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
            if (placeOfOld[i] >= 0 && RandomEngine->wasPlayed(static_cast<int32_t>(i)) &&
                !(drawnAhead && drawnAhead->index == static_cast<int32_t>(i)))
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
    ++libraryBuilds; // a song drawn ahead is drawn again from the new list
    measureSongs();
    cycle.writeSoon();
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
    // The indices are the new list's now.
    currentIndex = CycleMemory::leaveOut(currentSong_, library->songs(), *RandomEngine);
    lastHeardIndex = currentSounded ? currentIndex : -1;
}

void PlayerController::restoreCycle() {
    cycle.restore(libraryBuiltWith->library, library->songs(), *RandomEngine);
}

std::optional<CycleMemory::Current> PlayerController::whatToRemember() const {
    if (!AudioPlayer || !Options)
        return std::nullopt;
    CycleMemory::Current now;
    if (libraryBuiltWith)
        now.library = libraryBuiltWith->library;
    if (library) {
        now.drawingFromIndex = library->drawingFromIndex();
        now.songs = &library->songs();
        now.drawnFromIndex = &library->drawnFromIndex();
    }
    now.random = RandomEngine.get();
    if (drawnAhead)
        now.drawnAhead = drawnAhead->index;
    if (volumeKnown)
        now.volume = AudioPlayer->Volume;
    return now;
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
    cycle.writeNow();
    exiting_ = true;
    loudness.reset(); // waits for its thread a bounded time
    failures.stopOutputRetry();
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
    if (waitingForFolder_) {
        waitingForFolder_ = false;
        emit waitingForSongFolder(false);
    }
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
    if (index < 0 || static_cast<size_t>(index) >= songs.size())
        return;
    if (RandomEngine->NoRepeat && RandomEngine->playedCount() >= RandomEngine->size())
        library->cycleEnded();
    currentIsChosen_ = false;
    startSong(songs[static_cast<size_t>(index)]);
    currentIndex = index;
    drawAhead();
}

void PlayerController::drawAhead() {
    if (!loudness || !RandomEngine || !library || library->songs().empty())
        return;
    const std::vector<std::string>& songs = library->songs();
    const int32_t index = RandomEngine->Next();
    if (index < 0 || static_cast<size_t>(index) >= songs.size())
        return;
    drawnAhead = DrawnAhead{libraryBuilds, index, songs[static_cast<size_t>(index)]};
    loudness->measureFirst(drawnAhead->path);
}

int32_t PlayerController::takeDrawnAhead() {
    if (!drawnAhead)
        return -1;
    const DrawnAhead ahead = std::move(*drawnAhead);
    drawnAhead.reset();
    // Still the same song of the same library, and (without repetition) still drawn in its
    // cycle: a library built or refreshed since starts its cycle afresh.
    const std::vector<std::string>& songs = library->songs();
    if (ahead.generation != libraryBuilds || ahead.index < 0 ||
        static_cast<size_t>(ahead.index) >= songs.size() ||
        songs[static_cast<size_t>(ahead.index)] != ahead.path ||
        (RandomEngine->NoRepeat && !RandomEngine->wasPlayed(ahead.index)))
        return -1;
    return ahead.index;
}

void PlayerController::measureSongs() {
    if (loudness && library && !library->songs().empty())
        loudness->setSongs(library->songs());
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
    return library ? &library->songs() : nullptr;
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
    if (!AudioPlayer || !library)
        return;
    if (!currentIsChosen_ && !library->folderThere()) {
        // Its drive went away: no failure of the song's own.
        AudioPlayer->Stop();
        waitForSongFolder();
        return;
    }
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
