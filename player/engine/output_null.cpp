// The null outputs: "null" stands in for a sound card (it consumes in real time through a
// simulated 200 ms buffer), "null-fast" takes everything at once (benchmarks). Engine thread
// only.

#include "player/engine/output.h"
#include "player/engine/paced_device.h"

#include <optional>

namespace kestrune::engine {
namespace {

constexpr uint32_t bufferMs = 200;
constexpr uint32_t wakeMs = 50;

// Whether device holds a value separates the two kinds: the paced one simulates a buffer, the
// unpaced one does without.
class NullOutput final : public Output {
public:
    explicit NullOutput(bool paced) : paced(paced) {}

    void open(const AudioFormat& f) override {
        format = f;
        // At 44100 Hz this gives a buffer of 8820 frames and a wake step of 2205. emplace replaces
        // an earlier device, so reopening starts empty.
        if (paced)
            device.emplace(f.rate, uint64_t(f.rate) * bufferMs / 1000,
                           uint64_t(f.rate) * wakeMs / 1000, nullptr);
        opened = true;
    }
    void close() override {
        device.reset();
        opened = false;
    }
    bool isOpen() const override { return opened; }

    size_t write(const int16_t*, size_t frames) override {
        // Unpaced, every frame is taken at once and none stays queued.
        return device ? size_t(device->take(frames)) : frames;
    }
    void wait(int commandFd, int timeoutMs, bool forRoom) override {
        // Unpaced, the wait returns immediately, since write() is never full.
        if (device)
            device->wait(commandFd, timeoutMs, forRoom);
    }
    uint64_t queuedFrames() override { return device ? device->queued() : 0; }
    uint64_t drop() override { return device ? device->drop() : 0; }
    void playOut() override {}
    void drain() override {
        if (device)
            device->drain();
    }
    // No gap can be heard here, so the song's end needs no early report.
    uint64_t endLeadFrames(const AudioFormat&) const override { return 0; }
    bool playsInRealTime() const override { return paced; }

private:
    bool paced;
    // Kept separately because an open unpaced output has no device to show for it.
    bool opened = false;
    AudioFormat format;
    std::optional<PacedDevice> device;
};

} // namespace

std::unique_ptr<Output> createNullOutput(bool paced) {
    return std::make_unique<NullOutput>(paced);
}

} // namespace kestrune::engine
