/*
 * Makes the audio files the engine tests play, decodes MP3s with a separate decoder for reference,
 * and collects the engine's notifications. The audio helpers run command-line tools through Shell,
 * which turns a failing exit status into an exception, so a missing tool stops the test there.
 * Recorder shares one mutex-guarded list between the thread that posts and the test that waits.
 */
#include "engine_fixtures.h"

#include "player/engine/ffmpeg_module.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace kestrune::engine::testing {

#ifdef KESTRUNE_FFMPEG_MODULE
namespace {
// Before any test opens a song.
const bool ffmpegModuleNamed = (setFfmpegModulePath(KESTRUNE_FFMPEG_MODULE), true);
} // namespace
#endif

// path is const, so the folder is made in its initialiser. mkdtemp overwrites the X's in pattern,
// so what is returned is the real, unique name.
TempDir::TempDir()
    : path([] {
          std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-engine.XXXXXX");
          if (!mkdtemp(pattern.data()))
              throw std::runtime_error("mkdtemp failed");
          return pattern;
      }()) {}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload reports a failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(path, ignored);
}

void Shell(const std::string& command) {
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("command failed: " + command);
}

Pcm mpg123Decode(const std::string& mp3, const TempDir& dir) {
    std::string wav = dir.file("reference.wav");
    Shell("mpg123 -q -w '" + wav + "' '" + mp3 + "'");
    return readWavFile(wav);
}

void makeAudio(const std::string& path, double freq, double seconds, uint32_t rate,
               uint32_t channels, const std::string& encoderArgs) {
    std::string wav = path + ".source.wav";
    std::string synth = freq > 0 ? "sine " + std::to_string(freq) : "whitenoise";
    // -R keeps sox's random numbers the same from run to run, so white noise repeats too.
    Shell("sox -R -q -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
          " -b 16 '" + wav + "' synth " + std::to_string(seconds) + " " + synth + " vol 0.5");
    bool layer2 = path.size() > 4 && path.compare(path.size() - 4, 4, ".mp2") == 0;
    if (layer2)
        Shell("twolame --quiet " + encoderArgs + " '" + wav + "' '" + path + "'");
    else
        Shell("lame --quiet " + encoderArgs + " '" + wav + "' '" + path + "'");
    std::filesystem::remove(wav);
}

PostFunction Recorder::post() {
    return [this](Notification n) {
        std::lock_guard lock(mutex);
        list.push_back(std::move(n));
        arrived.notify_all();
    };
}

bool Recorder::waitFor(const std::function<bool(const Notification&)>& match,
                       std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    // Starts at the last clear, so a notification that came before this call still counts. The
    // index outlives each wake-up, so match sees an entry once per call.
    size_t checked = start;
    return arrived.wait_for(lock, timeout, [&] {
        for (; checked < list.size(); ++checked)
            if (match(list[checked]))
                return true;
        return false;
    });
}

bool Recorder::waitForState(int state, std::chrono::milliseconds timeout) {
    return waitFor(
        [state](const Notification& n) {
            return n.kind == Notification::Kind::PlayerState && n.state == state;
        },
        timeout);
}

std::vector<Notification> Recorder::all() {
    std::lock_guard lock(mutex);
    return std::vector<Notification>(list.begin() + long(start), list.end());
}

std::vector<Notification> Recorder::of(Notification::Kind kind) {
    std::vector<Notification> out;
    for (auto& n : all())
        if (n.kind == kind)
            out.push_back(n);
    return out;
}

void Recorder::clear() {
    std::lock_guard lock(mutex);
    // The entries stay in list and the mark moves: after a clear with 5 entries, the next search
    // begins at index 5.
    start = list.size();
}

} // namespace kestrune::engine::testing
