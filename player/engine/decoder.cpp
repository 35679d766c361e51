/*
 * Opens a song file, picks the format that recognises its first bytes and forwards all later calls
 * to the input which that format creates. The Decoder constructor either completes with a usable
 * input or throws, so the forwarding methods don't test for one.
 */
#include "player/engine/decoder.h"

#include "player/engine/format_input.h"
#include "player/engine/formats.h"
#include "player/platform/folder_path.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune::engine {

StdioFile::StdioFile(int fd, const std::string& name) {
    // fclose() closes the descriptor under the stream, so the stream gets its own duplicate. Both
    // share one file offset, so the rewind moves the caller's descriptor too.
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy >= 0 && lseek(copy, 0, SEEK_SET) == 0)
        stream = fdopen(copy, "rb");
    if (!stream) {
        // Saved before close(), which may overwrite errno. The copy is closed by hand because
        // fdopen() did not take it over.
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

// The caller must fclose() the result; the destructor then finds null and leaves it alone.
std::FILE* StdioFile::release() {
    std::FILE* s = stream;
    stream = nullptr;
    return s;
}

Decoder::Decoder(const std::string& path)
    // Without blocking (a FIFO with no writer would wait in open() for one) and without
    // becoming the controlling terminal of anything.
    : fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {
    if (fd.get() < 0)
        throw InputError("Cannot open " + path + ": " + std::strerror(errno));
    // Asks about the open descriptor, not the path, so the answer holds for the very file that
    // will be read.
    struct stat st;
    if (fstat(fd.get(), &st) != 0)
        throw InputError("Cannot open " + path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw InputError(path + " is not a regular file");
    // A regular file: read it the ordinary, blocking way.
    int flags = fcntl(fd.get(), F_GETFL);
    if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) < 0)
        throw InputError("Cannot open " + path + ": " + std::strerror(errno));
    const std::string name = platform::fileNameOf(path);
    const FileHead head(fd.get());
    const Format* found = formatOf(head);
    if (found == nullptr)
        failInput(name, unplayableReason(head));
    input = found->open(fd.get(), name);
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
