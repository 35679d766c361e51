#pragma once
// PlayerController: the one player of the program and the truth about what plays. It owns the
// shared objects (AudioPlayer, Options, RandomEngine, the SongLibrary), the current song and
// where it came from, and the exit state, and decides what plays next; the songs heard
// (SongHistory), the no-repeat cycle kept between runs (CycleMemory) and what to do when
// something cannot play (FailurePolicy) are objects of their own that it owns. The views (the
// main window, the tray icon, the Options command, the desktop's media controls) send it
// commands and listen to its signals; it never reads or writes a widget.
//
// Everything here runs on the UI thread: the commands are called there, and the player's
// reports reach it there (TPlayerXAudio hands them over), so the signals are emitted there.
// After Exit (or the session's end) the shared objects are gone and every command does
// nothing, so a message that was already queued touches nothing.

#include "player/core/cycle_memory.h"
#include "player/core/failure_policy.h"
#include "player/core/now_playing.h"
#include "player/core/song_history.h"
#include "player/library/background_measure.h"
#include "player/core/player_memory.h"
#include "player/library/song_library.h"
#include "player/playback/player_xaudio.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TOpciones;
class TRandomEngine;

// What the controller takes from outside; tests set them, the program leaves them empty.
struct PlayerControllerSetup {
    std::string appFolder;                      // empty: the folder of the running program
    TPlayerXAudio::EngineFactory engineFactory; // empty: the real engine
    // The library's full search; empty: FindFiles (tests use it to change the folder between
    // the quick test and the full search).
    SongLibrary::FindFilesFunction findFiles;
    // How the library follows the folder (its watch limit, its walk interval); the controller
    // fills in the index file, the search above and how results reach it.
    SongLibrary::Setup library;
    // Says whether a chosen file can play: calls answer once, on any thread, with nothing
    // (it plays) or the reason. Empty: the engine's own check (checkPlayable), within its
    // time limit.
    std::function<void(const std::string& path,
                       std::function<void(const std::optional<std::string>& problem)> answer)>
        checkChosenFile;
    // How the songs' loudness is measured while LevelLoudness is on.
    BackgroundMeasureSetup loudnessMeasure;
};

class PlayerController : public QObject {
    Q_OBJECT

public:
    // Playback stops once every song of the library has failed since a song last played, or
    // once this many different songs have, whichever comes first.
    static constexpr int MaxFailedSongs = FailurePolicy::MaxFailedSongs;
    // How often Play is sent again while the sound output fails.
    static constexpr int OutputRetryMilliseconds = FailurePolicy::OutputRetryMilliseconds;

    explicit PlayerController(PlayerControllerSetup setup = {}, QObject* parent = nullptr);
    ~PlayerController() override;

    // ---- life
    // Builds the shared objects in their order: the program folder, AudioPlayer (which starts
    // the engine), Options (read from options.ini, the default file written when missing),
    // RandomEngine and the empty SongLibrary. The state file beside options.ini is read: the
    // volume set last is set again (100 when none is known), and the no-repeat cycle it holds
    // is carried into the first library built with the same folder, extension and subfolder
    // switch. Throws what the first failing step throws; the
    // steps after it do not run, and ready() stays false.
    void Create();
    bool ready() const; // all four shared objects exist
    // Builds the library (SongLibrary) from the song folder and sets up RandomEngine. No
    // dialog: false when the folder holds no songs (libraryEmpty() is emitted), and the caller
    // decides what to ask. With NotRepeatSongs, the songs of a remembered cycle that are still
    // in the library are not drawn again before the others. The first build of a run starts
    // from the index of the last walk (the file "library" beside options.ini) when it was made
    // with the same folder, extension and subfolder switch: songs are drawn from it (each
    // checked on disk first) while the folder is walked again on a thread of its own, and the
    // fresh list then replaces the index without touching the song that plays
    // (libraryRefreshed()); without an index, a walk that takes longer than a moment is drawn
    // from in the same way while it goes on. Every other build walks the folder at once and
    // writes the index afterwards. After a build the library follows the folder
    // (libraryChanged(), waitingForSongFolder()).
    bool LoadSongs();
    // Whether the library was built with the four settings that shape it (mp3dir, ext,
    // IncSubFold, NotRepeatSongs) as Options holds them now, compared byte for byte; false
    // before the first build. Whoever changes those settings rebuilds when this is false.
    bool libraryMatchesOptions() const;
    // Exit: saves the state file, stops the player, frees AudioPlayer, Options, RandomEngine
    // and the library in this order, then emits exited() (the views free what they own and the
    // program ends).
    void Exit();
    // The session ends: frees AudioPlayer at once (no Stop), then ends as Exit does.
    void sessionEnd();

    // ---- sequencer commands
    // The first song of the run, once: the file the program was started with, or else a new
    // song of the library (built before). The start before the toolkit calls it, and the
    // windows' start-up when that one could not (the library needed a dialog); a later call
    // plays nothing.
    void startFirstSong(const std::optional<std::string>& file);
    bool firstSongStarted() const { return firstSongStarted_; }
    void PlayNextSong();                    // the next song of the library (no Stop first)
    void PlayFile(const std::string& path); // a chosen file: Stop, Open, Play, playing
    // A file the user hands over (a second start, Open File, a drop, the media controls'
    // OpenUri): checked first, off the UI thread and within a time limit, and played (as
    // PlayFile) only once it opens and its first audio decodes. Otherwise chosenFileFailed
    // says why and the song that plays goes on untouched. A file chosen while an earlier one
    // is being checked replaces it; the earlier one is not played (stderr says so).
    void playChosenFile(const std::string& path);
    // PAUSE / RESUME: decided by the engine's state (paused, or stopped by Stop: plays, the
    // stopped song from its start); after playback has given up, a new song.
    void pauseResume();
    void Again();   // the open song from its beginning
    void newSong(); // Stop, the next song of the library
    // The songs heard since the start (the last MaxHistory of them): a song enters the history
    // once its first sound was played, so one that could not be played never does, and a song
    // that fails later (gone since) leaves it. Previous plays the one before the current song
    // again (the one it followed while the current song has not been heard yet); Next walks
    // forward through the songs gone back over, and past the last of them draws a new song
    // (as newSong). Songs played again this way are no new plays for the cycle. A song that
    // ends while going back is followed by the one after it in the history. A new song heard
    // while going back takes the place of the songs gone back over.
    static constexpr size_t MaxHistory = SongHistory::MaxSongs;
    void Previous();
    void Next();
    bool canGoPrevious() const;
    // Media-control commands, which change something only when they can: Play resumes a
    // paused song or starts a stopped one (a new song after playback has given up); Pause
    // pauses a playing one; Stop stops.
    void Play();
    void Pause();
    void Stop();
    // The position thumb's release: seek to perMille (0..1000) of the song, then play.
    void seekAndPlay(int perMille);
    // Seeks to milliseconds when 0 <= milliseconds <= the song's length (known); else nothing.
    // The play state stays as it is. Emits seeked().
    void seekToMilliseconds(int64_t milliseconds);

    // Whether a view shows the elapsed time and the position. Off: the engine posts no time
    // reports (nothing would show them; the song, its state and its failures still come).
    // On (the default): the current time and position are reported at once (nowPlaying()),
    // then the time as the engine reports it. The engine posts no position reports: a view that
    // shows the position reads it (positionPerMille) as often as it shows it.
    void setProgressShown(bool shown);

    // ---- loudness
    // LevelLoudness on: every song is scaled to one loudness by its tags, else by its measure
    // (the file "loudness" beside options.ini); the songs of the library are measured in the
    // background, the song that will play next before the others (it is drawn when the song
    // before it starts). Off: nothing of it runs and the engine's samples are the decoder's.
    // Create turns it on when Options says so.
    void setLevelLoudness(bool on);
    bool levellingLoudness() const { return loudness != nullptr; }
    // The measure while levelling (nullptr when off).
    const BackgroundMeasure* loudnessMeasure() const { return loudness.get(); }

    // ---- volume (0..100)
    void SetVolume(int level);  // the volume slider: the level as given, clamped to 0..100
    void volumeStepUp(int n);   // up by n, and to 100 when less than n is left
    void volumeStepDown(int n); // down by n, not below 0

    // ---- state (the truth; no widget is read)
    const std::string& currentSong() const; // "" before the first song
    bool currentIsChosen() const;           // the current song came from PlayFile
    PlayState playState() const;            // the engine's last report
    int volume() const;                     // 0..100, as the engine reported or was told
    bool exiting() const;
    // A write of the state file is put off (song changes in quick succession write it once a
    // second); it happens by itself, or at Exit.
    bool stateWritePending() const { return cycle.writePending(); }
    // Playback stopped because the library's songs could not be played; the next song that
    // starts ends it.
    bool givenUp() const;
    // The song folder was not there when a song was wanted: the player waits for it.
    bool waitingForFolder() const { return waitingForFolder_; }
    int64_t lengthMilliseconds() const;   // 0 when unknown
    int64_t positionMilliseconds() const; // 0 when unknown
    // Where the song is heard, 0..1000 of its length; nullopt when its length is unknown.
    // Never waits for the engine.
    std::optional<quint32> positionPerMille() const;
    const std::string& appFolder() const;
    TOpciones* options() const; // nullptr before Create and after Exit
    // What plays: the song, its state, times and stream, and the one signal that a part of it
    // was reported. Views read it; only the controller writes it.
    const NowPlaying& nowPlaying() const { return nowPlaying_; }
    const std::vector<std::string>* songList() const;
    TRandomEngine* randomEngine() const;
    TPlayerXAudio* audioPlayer() const;

signals:
    // What plays is reported through nowPlaying(): a song started (each PlayNextSong and
    // PlayFile, and a restart: Again), the engine's state, what the views show of it, the
    // song's times and its stream.
    void volumeChanged(int level); // 0..100
    // A song of the library could not be played and the next one was started.
    void songSkipped(const QByteArray& name, const QString& reason);
    // Every song of the library (at most MaxFailedSongs of them) failed since a song last
    // played: the player stopped, the display shows paused, and RESUME starts a new song.
    // First givenUpShown, for what the views show of the state (reason: the last failure's
    // own text); then playbackGivenUp, the report (text: the whole of it), which a view may
    // show in a modal box: by then every view shows the state that the box is about.
    void givenUpShown(const QString& reason);
    void playbackGivenUp(const QString& text, const QString& reason);
    // The chosen file could not be played; the library goes on.
    void chosenFileFailed(const QString& text);
    // The sound output failed (once per run of failures until a song plays).
    void outputFailed(const QString& text);
    // The sound output failed, at every failure: the song stands paused, and Play is sent
    // again every OutputRetryMilliseconds (so that a sound server that comes back is used)
    // until the output plays (outputBack) or the user pauses or stops.
    void outputFailing(const QString& text);
    void outputBack();
    // LoadSongs found no songs.
    void libraryEmpty();
    // The walk behind a start from the library index has replaced the index's songs.
    void libraryRefreshed();
    // The song folder changed while the player ran: songs joined or left the library.
    void libraryChanged();
    // The song folder is not there (its drive gone): the player waits, nothing is drawn,
    // until it is back (false), and plays on from the same cycle.
    void waitingForSongFolder(bool waiting);
    // Whether Previous has a song to go back to changed.
    void canGoPreviousChanged(bool can);
    void seeked(qint64 milliseconds);
    // Exit has freed the shared objects.
    void exited();

private:
    void wirePlayerEvents();
    void songIsPlaying();
    void songFailed(const std::string& reason);
    void outputFailedReport(const std::string& reason);
    void retryOutput();
    void startSong(const std::string& path);
    void chosenFileChecked(uint64_t serial, const std::string& path,
                           const std::optional<std::string>& problem);
    // Plays a song of the history again (Stop first), which the history has moved to already;
    // couldGoPrevious: canGoPrevious() before it moved.
    void replay(const SongHistory::Song& song, bool couldGoPrevious);
    // Replays the next of the songs gone back over; false when there is none.
    bool forwardInHistory();
    void historyMoved(bool couldGoPrevious);
    // What the cycle memory writes: the library and the volume now; nothing once the player
    // is gone.
    std::optional<CycleMemory::Current> whatToRemember() const;
    void restoreCycle();
    // After a library was built: its first draw of a cycle leaves out the song that plays.
    void leaveOutCurrentSong();
    // Draws and starts a song from the library index (the walk behind it still runs).
    void playFromIndex();
    // The walk behind the index has given the library its songs.
    void libraryWalked();
    // The folder changed: the cycle carried over to the new list.
    void libraryFolderChanged(const std::vector<int32_t>& placeOfOld);
    void songFolderThere(bool there);
    void waitForSongFolder();
    size_t librarySize() const;
    // While levelling: the song after the one that starts is drawn now, so that it is measured
    // while this one plays. takeDrawnAhead gives its index (-1 when none still stands: a
    // library built or changed since, or none drawn).
    void drawAhead();
    int32_t takeDrawnAhead();
    void measureSongs();

    PlayerControllerSetup setup;
    NowPlaying nowPlaying_;
    // The stream report's first two figures, until its third completes it.
    int streamBitrate = 0;
    uint32_t streamFrequency = 0;
    bool progressShown = true; // time and position reports wanted (setProgressShown)
    std::string appFolder_;
    std::unique_ptr<TPlayerXAudio> AudioPlayer;
    std::unique_ptr<TOpciones> Options;
    std::unique_ptr<TRandomEngine> RandomEngine;
    // The song list (SongList): the library's songs.
    std::unique_ptr<SongLibrary> library;

    // The settings the current library was built with.
    struct BuiltWith {
        LibrarySettings library;
        bool NotRepeatSongs = false;
        bool operator==(const BuiltWith&) const = default;
    };
    static BuiltWith librarySettingsOf(const TOpciones& options);
    std::optional<BuiltWith> libraryBuiltWith;

    // The no-repeat cycle and the volume between runs, in the state file: written when a song
    // starts (once a second in a flood of them), and what is left at Exit and the session's end.
    CycleMemory cycle;
    // The cycle memory's own: the state file's cycle, which waits for the first library built
    // and which the draws from the index read.
    std::optional<PlayerMemory>& remembered = cycle.lastRun();

    std::string loudnessFile;
    std::unique_ptr<BackgroundMeasure> loudness;
    // Each library built, refreshed or changed counts: a song drawn ahead for an earlier list
    // is dropped.
    uint64_t libraryBuilds = 0;
    struct DrawnAhead {
        uint64_t generation = 0;
        int32_t index = -1;
        std::string path;
    };
    std::optional<DrawnAhead> drawnAhead;

    // Shared with the threads that answer the controller (the library's walks, the check of a
    // chosen file), which hand their result over only while the controller lives.
    struct WalkHandOver;
    std::shared_ptr<WalkHandOver> handOver;
    // Counts the chosen files; the answer for one that a newer one replaced is dropped.
    uint64_t chosenFileSerial = 0;
    std::string chosenFileWaiting; // the file being checked, "" when none
    // The volume was set or reported (until then the engine's own start level is not known).
    bool volumeKnown = false;

    SongHistory history;
    bool currentSounded = false; // the current song's sound began since it was last started
    // The current song's index in SongList when it was drawn from it, and that of the song of
    // the library heard last (-1: none, or not known).
    int32_t currentIndex = -1;
    int32_t lastHeardIndex = -1;
    // A song was asked for while the library index held none that could be played: the walk
    // behind it starts one.
    bool nextSongWanted = false;
    // Stop stopped the song and nothing has played since: RESUME starts it again.
    bool stoppedByCommand = false;

    std::string currentSong_;
    bool currentIsChosen_ = false;
    bool firstSongStarted_ = false;
    bool exiting_ = false;
    // Skips and the give-up for songs; for the output, one report per run of failures and
    // Play sent again while it fails (outputFailing).
    FailurePolicy failures;
    bool waitingForFolder_ = false;
};
