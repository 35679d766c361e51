#include "player/engine/decoder.h"

#include "player/engine/format_input.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune::engine {
namespace {

std::string baseName(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

enum class Container { Mpeg, Flac, Vorbis, Opus, WavPack, Pcm, OggOther };

// The format by the file's first bytes. What is none of the others is left to libmpg123,
// which finds MPEG audio after junk of any kind (and says so when there is none).
Container sniff(int fd) {
    unsigned char b[512];
    ssize_t n;
    do
        n = pread(fd, b, sizeof b, 0);
    while (n < 0 && errno == EINTR);
    if (n < 12)
        return Container::Mpeg;
    auto is = [&](size_t at, const char* magic) {
        size_t len = std::strlen(magic);
        return at + len <= size_t(n) && std::memcmp(b + at, magic, len) == 0;
    };
    if (is(0, "fLaC"))
        return Container::Flac;
    if (is(0, "ID3") && n >= 10) {
        // FLAC with an ID3v2 tag before it (libFLAC skips it); anything else is MPEG audio.
        off_t tagEnd = 10 + (off_t(b[6] & 0x7F) << 21 | off_t(b[7] & 0x7F) << 14 |
                             off_t(b[8] & 0x7F) << 7 | off_t(b[9] & 0x7F));
        unsigned char magic[4];
        if (pread(fd, magic, 4, tagEnd) == 4 && std::memcmp(magic, "fLaC", 4) == 0)
            return Container::Flac;
        return Container::Mpeg;
    }
    if (is(0, "OggS") && n >= 27) {
        // The first packet of the first page names the codec.
        size_t packet = 27 + size_t(b[26]);
        if (is(packet, "\x01vorbis"))
            return Container::Vorbis;
        if (is(packet, "OpusHead"))
            return Container::Opus;
        return Container::OggOther;
    }
    if (is(0, "wvpk"))
        return Container::WavPack;
    if ((is(0, "RIFF") || is(0, "RIFX")) && is(8, "WAVE"))
        return Container::Pcm;
    if (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC")))
        return Container::Pcm;
    return Container::Mpeg;
}

} // namespace

void failInput(const std::string& name, const std::string& what) {
    throw InputError("Cannot play " + name + ": " + what);
}

StdioFile::StdioFile(int fd, const std::string& name) {
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy >= 0 && lseek(copy, 0, SEEK_SET) == 0)
        stream = fdopen(copy, "rb");
    if (!stream) {
        std::string reason = std::strerror(errno);
        if (copy >= 0)
            ::close(copy);
        failInput(name, "cannot read it (" + reason + ")");
    }
}

StdioFile::~StdioFile() {
    if (stream)
        std::fclose(stream);
}

std::FILE* StdioFile::release() {
    std::FILE* s = stream;
    stream = nullptr;
    return s;
}

Decoder::FileDescriptor::~FileDescriptor() {
    if (fd >= 0)
        ::close(fd);
}

Decoder::Decoder(const std::string& path)
    // Without blocking (a FIFO with no writer would wait in open() for one) and without
    // becoming the controlling terminal of anything.
    : fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {
    if (fd.get() < 0)
        throw InputError("Cannot open " + path + ": " + std::strerror(errno));
    struct stat st;
    if (fstat(fd.get(), &st) != 0)
        throw InputError("Cannot open " + path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw InputError(path + " is not a regular file");
    // A regular file: read it the ordinary, blocking way.
    int flags = fcntl(fd.get(), F_GETFL);
    if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) < 0)
        throw InputError("Cannot open " + path + ": " + std::strerror(errno));
    const std::string name = baseName(path);
    switch (sniff(fd.get())) {
    case Container::Mpeg:
        input = openMp3Input(fd.get(), name);
        break;
    case Container::Flac:
        input = openFlacInput(fd.get(), name);
        break;
    case Container::Vorbis:
        input = openVorbisInput(fd.get(), name);
        break;
    case Container::Opus:
        input = openOpusInput(fd.get(), name);
        break;
    case Container::WavPack:
        input = openWavPackInput(fd.get(), name);
        break;
    case Container::Pcm:
        input = openPcmInput(fd.get(), name);
        break;
    case Container::OggOther:
        failInput(name, "an Ogg stream of a codec that Kestrune does not play");
    }
}

Decoder::~Decoder() = default;

AudioFormat Decoder::format() const {
    return input->format();
}

uint64_t Decoder::lengthFrames() const {
    return input->lengthFrames();
}

uint64_t Decoder::position() const {
    return input->position();
}

int Decoder::bitrate() const {
    return input->bitrate();
}

Decoder::Status Decoder::read(int16_t* samples, size_t maxFrames, size_t& frames) {
    return input->read(samples, maxFrames, frames);
}

void Decoder::seek(uint64_t frame) {
    input->seek(frame);
}

SongLoudness Decoder::loudness() const {
    return input->loudness();
}

} // namespace kestrune::engine
