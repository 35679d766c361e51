/*
 * Opens a path, reads the ELF header and program headers with pread, and compares the extents they
 * claim with the file's real size, mapping nothing. checkModuleFile owns the descriptor, while
 * checkOpenFile returns a reason at the first mismatch and an empty string at the end. The tests
 * build on one another: fields are used as offsets only after class, byte order and entry size
 * have been matched.
 */
#include "player/engine/module_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The program's own ELF header, as the linker maps it.
extern "C" const ElfW(Ehdr) __ehdr_start;

namespace kestrune::engine {
namespace {

// More program headers than this is no library of ours (ours have about ten).
constexpr unsigned kMaxProgramHeaders = 256;

// pread may give less than asked, so this loops until the buffer is full; end of file counts as
// failure.
bool readAt(int fd, void* buffer, size_t size, uint64_t offset) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, static_cast<char*>(buffer) + done, size - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// True when [offset, offset + count * entrySize) lies within a file of size bytes.
bool within(uint64_t offset, uint64_t count, uint64_t entrySize, uint64_t size) {
    // Dividing avoids an overflow in count * entrySize: with size 1000 and entrySize 56, a count
    // of 18 is refused because 1000 / 56 is 17.
    if (entrySize != 0 && count > size / entrySize)
        return false;
    const uint64_t bytes = count * entrySize;
    // offset + bytes could wrap around, so the room left after offset is compared instead.
    return offset <= size && bytes <= size - offset;
}

std::string checkOpenFile(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return std::strerror(errno);
    if (!S_ISREG(status.st_mode))
        return "not a regular file";
    const uint64_t size = static_cast<uint64_t>(status.st_size);
    ElfW(Ehdr) header{};
    if (size < sizeof header || !readAt(fd, &header, sizeof header, 0))
        return "too short for a library";
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return "not a library (no ELF header)";
    const ElfW(Ehdr)& own = __ehdr_start;
    if (header.e_ident[EI_CLASS] != own.e_ident[EI_CLASS] ||
        header.e_ident[EI_DATA] != own.e_ident[EI_DATA] || header.e_machine != own.e_machine)
        return "a library for another kind of machine";
    if (header.e_type != ET_DYN)
        return "not a shared library";
    // The entry size must match exactly because the table is read straight into an array of Phdr.
    if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0 ||
        header.e_phnum > kMaxProgramHeaders ||
        !within(header.e_phoff, header.e_phnum, header.e_phentsize, size))
        return "broken or cut short (its program headers)";
    if (header.e_shoff != 0 && !within(header.e_shoff, header.e_shnum, header.e_shentsize, size))
        return "cut short (its section headers lie past its end)";
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    if (!readAt(fd, segments.data(), segments.size() * sizeof(ElfW(Phdr)), header.e_phoff))
        return "cannot be read";
    // p_filesz counts, not p_memsz: zero-filled memory has no bytes in the file.
    for (const ElfW(Phdr) & segment : segments)
        if (segment.p_type == PT_LOAD && !within(segment.p_offset, 1, segment.p_filesz, size))
            return "cut short (a loaded segment lies past its end)";
    return {};
}

} // namespace

std::string checkModuleFile(const std::string& path) {
    // O_NONBLOCK keeps a FIFO without a writer from hanging the open; its type is only checked
    // afterwards.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::strerror(errno);
    std::string why = checkOpenFile(fd);
    ::close(fd);
    return why;
}

} // namespace kestrune::engine
