#pragma once
// Helpers for the engine's tests: a temporary folder, MP3 fixtures made with sox and lame,
// WAV files read back, the mpg123 command's own decode as the reference, and a recorder of
// the engine's notifications that a test can wait on.

#include "player/engine/engine.h"
#include "tests/support/wav_file.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kestrune::engine::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
    const std::string path;
};

// Runs a shell command; throws std::runtime_error (with the command) when it fails.
void Shell(const std::string& command);

using test_support::Pcm;
using test_support::readWavFile;

// The mpg123 command's decode of an MPEG audio file (mpg123 -w).
Pcm mpg123Decode(const std::string& mp3, const TempDir& dir);

// sox: `seconds` of a sine tone (freq > 0) or of white noise (freq == 0, repeatable);
// lame (or twolame for a .mp2 name) with `encoderArgs`.
void makeAudio(const std::string& path, double freq, double seconds, uint32_t rate = 44100,
               uint32_t channels = 2, const std::string& encoderArgs = "-b 128");

// Collects notifications from the engine thread; the test thread waits on them.
class Recorder {
public:
    PostFunction post();
    // Waits until `match` holds for a notification; true if one did within `timeout`.
    bool waitFor(const std::function<bool(const Notification&)>& match,
                 std::chrono::milliseconds timeout = std::chrono::seconds(30));
    bool waitForState(int state, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    std::vector<Notification> all();
    std::vector<Notification> of(Notification::Kind kind);
    // Forgets what has come so far (so that a later wait sees only what follows).
    void clear();

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Notification> list;
    size_t start = 0;
};

} // namespace kestrune::engine::testing
