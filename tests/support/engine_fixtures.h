#pragma once
// Helpers for the engine's tests: MP3 fixtures made with sox and lame, WAV files read back,
// the mpg123 command's own decode as the reference, a recorder of the engine's notifications
// that a test can wait on, and a sound device without a clock (TestSink).

#include "player/engine/engine.h"
#include "player/engine/output.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/wav_file.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kestrune::engine::testing {

using test_support::ScratchFolder;

// Runs a shell command; throws std::runtime_error (with the command) when it fails.
void Shell(const std::string& command);

using test_support::Pcm;
using test_support::readWavFile;

// The mpg123 command's decode of an MPEG audio file (mpg123 -w).
Pcm mpg123Decode(const std::string& mp3, const ScratchFolder& dir);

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

// A sound device for the engine's tests that has no clock: what it holds is heard each time the
// engine waits on it, so a song plays as fast as it decodes. Like a sound card it holds up to
// 200 ms that a pause, a stop, a seek or a new song drops unheard. What is heard goes to a WAV
// file when one is named (one format a file, as with the program's WAV output) and is counted
// for each opening of the device.
//
// A test can stop time at a frame (holdAt, counted over all that was heard): the device hears
// up to there and then takes nothing more, as a card would if time stood still, so a command
// given then meets the song exactly there; release() lets time go on. A command already given
// is always seen before the device hears more.
class TestSink {
public:
    TestSink();
    struct Opening {
        AudioFormat format;
        uint64_t frames = 0; // heard while it was open for this format
    };
    // The device, once for each sink; wavPath "" writes no file.
    std::unique_ptr<Output> output(const std::string& wavPath = "");
    void holdAt(uint64_t frame);
    void release();
    // Waits until the device stands held; false if it did not within `timeout`.
    bool waitUntilHeld(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    uint64_t heardFrames();
    std::vector<Opening> openings();

    struct State;

private:
    std::shared_ptr<State> state;
};

} // namespace kestrune::engine::testing
