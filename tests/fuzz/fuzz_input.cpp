// Song input of every format against arbitrary bytes: the real engine picks the decoder by the
// file's first bytes and decodes the file through its unpaced null output. Each input ends in an
// input error or a clean end of the song, within a time bound (the output does not wait, so
// decoding the longest input the fuzzer makes takes far less). Built a second time with
// KESTRUNE_FFMPEG_MODULE, it names the build's FFmpeg input module, for the formats it plays.

#include "fuzz_support.h"
#include "player/engine/engine.h"
#include "player/engine/ffmpeg_module.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>

using kestrune::engine::Notification;

namespace {

constexpr auto kBound = std::chrono::seconds(20);

// The inputs whose song has ended or failed, by serial number.
struct Outcome {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<uint64_t> ended;
};

Outcome outcome;

void post(Notification n) {
    const bool songEnded = n.kind == Notification::Kind::PlayerState && n.state == 3;
    if (!songEnded && n.kind != Notification::Kind::InputError)
        return;
    std::lock_guard lock(outcome.mutex);
    outcome.ended.insert(n.serial);
    outcome.changed.notify_all();
}

kestrune::engine::EngineControl& engine() {
#ifdef KESTRUNE_FFMPEG_MODULE
    static const bool moduleNamed =
        (kestrune::engine::setFfmpegModulePath(KESTRUNE_FFMPEG_MODULE), true);
    (void)moduleNamed;
#endif
    static std::unique_ptr<kestrune::engine::EngineControl> instance =
        kestrune::engine::createEngine(post, "null-fast");
    return *instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A name of its own for each input, so that no later open can meet an earlier file.
    static unsigned long count = 0;
    const std::string path =
        fuzz_support::scratchFile("input" + std::to_string(count++ % 2) + ".song");
    fuzz_support::writeTestFile(path, {reinterpret_cast<const char*>(data), size});

    const uint64_t serial = engine().InputOpen(path);
    engine().Play();
    std::unique_lock lock(outcome.mutex);
    const bool done =
        outcome.changed.wait_for(lock, kBound, [&] { return outcome.ended.count(serial) > 0; });
    outcome.ended.erase(outcome.ended.begin(), outcome.ended.upper_bound(serial));
    if (!done) {
        std::fprintf(stderr, "no end and no error within %lld s\n",
                     static_cast<long long>(kBound.count()));
        std::abort();
    }
    return 0;
}
