/*
 * Decides from a file's first bytes and headers whether it can serve as a shared library or as a
 * program on this machine. Each check opens the path once and does its reads through that one
 * descriptor, so they all concern the same file even if the path is replaced meanwhile. The order
 * is regular file, script mark (for a program), ELF identification, full header, and last the
 * type. The first step that fails ends the check with a text saying what was found.
 */
#include "platform/ExecutableFile.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/TextConvert.h"

namespace tessarin {

namespace {

#if defined(__x86_64__)
constexpr int kMachine = EM_X86_64;
#elif defined(__i386__)
constexpr int kMachine = EM_386;
#elif defined(__aarch64__)
constexpr int kMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr int kMachine = EM_ARM;
#elif defined(__riscv)
constexpr int kMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr int kMachine = EM_PPC64;
#elif defined(__powerpc__)
constexpr int kMachine = EM_PPC;
#elif defined(__s390x__)
constexpr int kMachine = EM_S390;
#elif defined(__mips__)
constexpr int kMachine = EM_MIPS;
#else
#error "the ELF machine of this architecture is not known here"
#endif

constexpr unsigned char kClass = __ELF_NATIVE_CLASS == 64 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kByteOrder =
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

// An open file, closed when it goes.
class OpenFile {
  public:
    explicit OpenFile(const Text& path)
        // Non-blocking, so that a FIFO in the file's place cannot hold the caller.
        : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)) {}
    ~OpenFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int Fd() const { return fd_; }

  private:
    int fd_;
};

// Reads exactly size bytes at offset; false when the file is shorter or unreadable.
bool ReadAt(int fd, void* buffer, size_t size, off_t offset) {
    auto* bytes = static_cast<char*>(buffer);
    // pread may deliver fewer bytes than asked, so the loop carries on behind what has arrived. A
    // return of 0 is the end of the file and fails the whole read.
    while (size > 0) {
        ssize_t n = ::pread(fd, bytes, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

// The first bytes of a file that is not what it should be, for the reason ("<!DOCTYPE html>").
Text Beginning(int fd) {
    char start[16] = {};
    ssize_t n = ::pread(fd, start, sizeof start, 0);
    if (n <= 0)
        return "an empty file";
    // The length is passed along so that a zero byte among the first 16 does not cut the text
    // short.
    return "it begins with \"" + Text(start, static_cast<size_t>(n)) + "\"";
}

// Opens path as a regular file; the failure says why it is none.
Outcome OpenRegular(const Text& path, const OpenFile& file) {
    // errno still comes from the open in OpenFile's constructor, so this has to be called right
    // after the file object is made.
    if (file.Fd() < 0)
        return Outcome::Failed("open " + path + ": " + std::strerror(errno));
    struct stat info {};
    if (::fstat(file.Fd(), &info) != 0)
        return Outcome::Failed("stat " + path + ": " + std::strerror(errno));
    // A folder or a FIFO can be opened for reading without an error, so only this test turns them
    // away.
    if (!S_ISREG(info.st_mode))
        return Outcome::Failed(path + " is not a regular file");
    return {};
}

// Reads and checks the ELF header for this machine; the failure says what the file is instead.
Outcome ReadElfHeader(int fd, ElfW(Ehdr) & header) {
    // The identification bytes are laid out alike in both classes, so they can be judged before
    // anything whose layout depends on the class.
    unsigned char ident[EI_NIDENT] = {};
    if (!ReadAt(fd, ident, sizeof ident, 0) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return Outcome::Failed("not an ELF file: " + Beginning(fd));
    // header has the layout of this build's word size; a file of the other class would fill its
    // fields with the wrong bytes.
    if (ident[EI_CLASS] != kClass) {
        return Outcome::Failed(
            ident[EI_CLASS] == ELFCLASS32   ? "an ELF file of another class (32-bit)"
            : ident[EI_CLASS] == ELFCLASS64 ? "an ELF file of another class (64-bit)"
                                            : "an ELF file of another class");
    }
    // Fields of several bytes, such as e_machine, read correctly only in the machine's own byte
    // order, so this comes before the machine test.
    if (ident[EI_DATA] != kByteOrder)
        return Outcome::Failed("an ELF file of the other byte order");
    if (!ReadAt(fd, &header, sizeof header, 0))
        return Outcome::Failed("a cut-off ELF header");
    if (header.e_machine != kMachine)
        return Outcome::Failed("an ELF file for another machine (e_machine " +
                               ConvertToText(static_cast<int>(header.e_machine)) + ")");
    return {};
}

// True when one of the program headers names an interpreter.
bool HasInterpreter(int fd, const ElfW(Ehdr) & header) {
    // The table is read as entries of this build's size; with another size every entry after the
    // first would be read from the wrong place.
    if (header.e_phentsize != sizeof(ElfW(Phdr)))
        return false;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) program{};
        // Entry i starts i entry sizes behind e_phoff: with a table at 64 and entries of 56 bytes,
        // entry 2 is read at 176.
        if (!ReadAt(fd, &program, sizeof program,
                    static_cast<off_t>(header.e_phoff + i * sizeof program))) {
            return false;
        }
        if (program.p_type == PT_INTERP)
            return true;
    }
    return false;
}

Text TypeName(unsigned type) {
    switch (type) {
        case ET_REL:
            return "an object file";
        case ET_EXEC:
            return "an executable";
        case ET_DYN:
            return "a shared object";
        case ET_CORE:
            return "a core dump";
    }
    return "an ELF file of type " + ConvertToText(static_cast<int>(type));
}

}  // namespace

Outcome CheckSharedLibrary(const Text& path) {
    OpenFile file(path);
    if (Outcome regular = OpenRegular(path, file); !regular)
        return regular;
    ElfW(Ehdr) header{};
    if (Outcome elf = ReadElfHeader(file.Fd(), header); !elf)
        return elf;
    if (header.e_type != ET_DYN)
        return Outcome::Failed(TypeName(header.e_type) + ", not a shared library");
    return {};
}

Outcome CheckProgram(const Text& path) {
    OpenFile file(path);
    if (Outcome regular = OpenRegular(path, file); !regular)
        return regular;
    char start[2] = {};
    // A script has no ELF header, so it must be recognised first. A file of fewer than two bytes
    // falls through to the ELF check, which supplies the reason.
    if (ReadAt(file.Fd(), start, sizeof start, 0) && start[0] == '#' && start[1] == '!')
        return {};
    ElfW(Ehdr) header{};
    if (Outcome elf = ReadElfHeader(file.Fd(), header); !elf)
        return elf;
    if (header.e_type == ET_EXEC)
        return {};
    // Position-independent executables and libraries share the type ET_DYN. The interpreter entry
    // tells them apart, so this test has to precede the refusal of ET_DYN below.
    if (header.e_type == ET_DYN && HasInterpreter(file.Fd(), header))
        return {};
    if (header.e_type == ET_DYN)
        return Outcome::Failed("a shared library, not a program");
    return Outcome::Failed(TypeName(header.e_type) + ", not a program");
}

}  // namespace tessarin
