// The WAV output ("wav:PATH"): a simulated sound card (200 ms buffer, consumed in real time)
// that writes to the file what it has played. What is dropped (pause, stop, seek) never
// reaches the file, so the file holds exactly what a listener would have heard, without the
// pauses. "wav-fast:PATH" writes everything at once as it is taken (nothing is ever queued,
// so nothing is dropped): a song's whole sound in a file as fast as it decodes. One file holds
// one format. Engine thread only.

#include "player/engine/output.h"
#include "player/engine/paced_device.h"
#include "player/engine/wav_writer.h"

#include <optional>

namespace kestrune::engine {
namespace {

constexpr uint32_t bufferMs = 200;
constexpr uint32_t wakeMs = 50;

class WavOutput final : public Output {
public:
    WavOutput(std::string path, bool paced) : path(std::move(path)), paced(paced) {}
    ~WavOutput() override { close(); }

    void open(const AudioFormat& f) override {
        if (writer && !(f == format))
            throw OutputError("The WAV file " + path + " holds " + std::to_string(format.rate) +
                              " Hz, " + std::to_string(format.channels) +
                              " channel(s); cannot add " + std::to_string(f.rate) + " Hz, " +
                              std::to_string(f.channels) + " channel(s)");
        if (!writer) {
            try {
                writer.emplace(path, f.rate, f.channels);
            } catch (const std::exception& e) {
                throw OutputError(e.what());
            }
            format = f;
        }
        if (device) {
            device->queued();
            device.reset();
        }
        pending.clear();
        head = 0;
        opened = true;
        if (!paced)
            return;
        device.emplace(f.rate, uint64_t(f.rate) * bufferMs / 1000, uint64_t(f.rate) * wakeMs / 1000,
                       [this](uint64_t frames) { played(frames); });
    }

    void close() override {
        if (device) {
            device->queued(); // writes out what has been played by now
            device.reset();
        }
        pending.clear();
        head = 0;
        opened = false;
        if (writer) {
            try {
                writer->finish();
            } catch (const std::exception&) {
                // Reported by the next write, if any.
            }
        }
    }
    bool isOpen() const override { return opened; }

    size_t write(const int16_t* samples, size_t frames) override {
        if (!device) {
            try {
                writer->append(samples, frames);
            } catch (const std::exception& e) {
                throw OutputError(e.what());
            }
            return frames;
        }
        size_t n = size_t(device->take(frames));
        checkFailure();
        pending.insert(pending.end(), samples, samples + n * format.channels);
        return n;
    }
    void wait(int commandFd, int timeoutMs, bool forRoom) override {
        if (device)
            device->wait(commandFd, timeoutMs, forRoom);
        checkFailure();
    }
    uint64_t queuedFrames() override {
        if (!device)
            return 0;
        uint64_t q = device->queued();
        checkFailure();
        return q;
    }
    uint64_t drop() override {
        if (!device)
            return 0;
        uint64_t dropped = device->drop();
        checkFailure();
        pending.clear();
        head = 0;
        return dropped;
    }
    void playOut() override {}
    void drain() override {
        if (!device)
            return;
        device->drain();
        checkFailure();
    }
    uint64_t endLeadFrames(const AudioFormat&) const override { return 0; }
    bool playsInRealTime() const override { return paced; }

private:
    void played(uint64_t frames) {
        size_t samples = size_t(frames) * format.channels;
        try {
            writer->append(pending.data() + head, size_t(frames));
        } catch (const std::exception& e) {
            failure = e.what();
        }
        head += samples;
        if (head * 2 > pending.size()) {
            pending.erase(pending.begin(), pending.begin() + long(head));
            head = 0;
        }
    }
    void checkFailure() {
        if (!failure.empty()) {
            std::string text = std::move(failure);
            failure.clear();
            throw OutputError(text);
        }
    }

    std::string path;
    bool paced;
    bool opened = false;
    AudioFormat format;
    std::optional<WavWriter> writer;
    std::optional<PacedDevice> device;
    std::vector<int16_t> pending; // taken, not yet played; pending[head] is the oldest
    size_t head = 0;
    std::string failure;
};

} // namespace

std::unique_ptr<Output> createWavOutput(const std::string& path, bool paced) {
    return std::make_unique<WavOutput>(path, paced);
}

} // namespace kestrune::engine
