// Choosing an output by name, and the default choice: PulseAudio, else ALSA. Engine thread
// only (the name is checked on the caller's thread when the engine is created).

#include "player/engine/output.h"

namespace kestrune::engine {
namespace {

// Tries PulseAudio at every open and falls back to ALSA, so that playback comes back through
// the server as soon as one runs again.
class DefaultOutput final : public Output {
public:
    // Only PulseAudio is prepared; ALSA is not touched until a fallback needs it.
    void prepare() override { pulse->prepare(); }
    void open(const AudioFormat& f) override {
        // Each open chooses afresh, so whichever device was in use is released first and current
        // is null if both attempts fail.
        close();
        std::string pulseText;
        try {
            pulse->open(f);
            current = pulse.get();
            return;
        } catch (const OutputError& e) {
            // Kept beyond the handler, so that the final error can give both devices' reasons.
            pulseText = e.what();
        }
        try {
            alsa->open(f);
            current = alsa.get();
        } catch (const OutputError& e) {
            throw OutputError("No sound output. " + pulseText + ". " + e.what());
        }
    }
    void close() override {
        if (current)
            current->close();
        current = nullptr;
    }
    bool isOpen() const override { return current && current->isOpen(); }
    size_t write(const int16_t* samples, size_t frames) override {
        // Needs a successful open() first, as do the other calls that forward to current without
        // testing it.
        return current->write(samples, frames);
    }
    void wait(int commandFd, int timeoutMs, bool forRoom) override {
        current->wait(commandFd, timeoutMs, forRoom);
    }
    bool lendsBuffers() const override { return current && current->lendsBuffers(); }
    int16_t* beginWrite(size_t& frames) override { return current->beginWrite(frames); }
    void cancelWrite() override { current->cancelWrite(); }
    uint64_t queuedFrames() override { return current->queuedFrames(); }
    uint64_t drop() override { return current->drop(); }
    void playOut() override { current->playOut(); }
    void drain() override { current->drain(); }
    void setLevels(const OutputLevels& l) override {
        // Both are told, since either may be the one the next open() settles on.
        pulse->setLevels(l);
        alsa->setLevels(l);
    }
    bool appliesLevels() const override { return current && current->appliesLevels(); }
    void setPositionShown(bool shown) override {
        pulse->setPositionShown(shown);
        alsa->setPositionShown(shown);
    }
    uint64_t endLeadFrames(const AudioFormat& f) const override {
        // While closed, the base's eighth of a second applies: 5512 frames at 44100 Hz.
        return current ? current->endLeadFrames(f) : Output::endLeadFrames(f);
    }
    bool playsInRealTime() const override { return !current || current->playsInRealTime(); }
    // What the server cannot take may still play through ALSA.
    std::string refusal(const AudioFormat& f) const override {
        // A format is refused only when both devices refuse it, and then with ALSA's reason. A
        // rate above PA_RATE_MAX but within 768000 Hz fails the first check and passes the second.
        std::string byPulse = pulse->refusal(f);
        return byPulse.empty() ? byPulse : alsa->refusal(f);
    }

private:
    std::unique_ptr<Output> pulse = createPulseOutput();
    std::unique_ptr<Output> alsa = createAlsaOutput();
    // Points into pulse or alsa without owning it; null means closed.
    Output* current = nullptr;
};

} // namespace

std::string Output::refusal(const AudioFormat& f) const {
    constexpr uint32_t maxRate = 768000, maxChannels = 32;
    // Both limits are inclusive, and a rate of 0 is refused here, before code that divides by the
    // rate can meet it.
    if (f.rate < 1 || f.rate > maxRate)
        return "a sample rate of " + std::to_string(f.rate) + " Hz, which cannot be played";
    if (f.channels < 1 || f.channels > maxChannels)
        return std::to_string(f.channels) + " channels, more than the sound output takes";
    return {};
}

std::unique_ptr<Output> createOutput(const std::string& spec) {
    if (spec.empty())
        return std::make_unique<DefaultOutput>();
    if (spec == "pulse")
        return createPulseOutput();
    if (spec == "alsa")
        return createAlsaOutput();
    if (spec == "null")
        return createNullOutput(true);
    if (spec == "null-fast")
        return createNullOutput(false);
    // rfind from position 0 is a prefix test. "wav:out.wav" yields "out.wav", while a bare "wav:"
    // has no path and falls through to the exception.
    if (spec.rfind("wav:", 0) == 0 && spec.size() > 4)
        return createWavOutput(spec.substr(4));
    // "wav-fast:" cannot match the test above, since its fourth character is a dash. The false
    // makes the output unpaced.
    if (spec.rfind("wav-fast:", 0) == 0 && spec.size() > 9)
        return createWavOutput(spec.substr(9), false);
    throw std::invalid_argument(
        "Unknown sound output \"" + spec +
        "\" (expected pulse, alsa, null, null-fast, wav:PATH or wav-fast:PATH)");
}

} // namespace kestrune::engine
