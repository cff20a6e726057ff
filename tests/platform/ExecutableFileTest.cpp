/*
 * Checks how files are told apart as shared libraries, programs or neither, and the reason given
 * for each refusal. The samples start from two real ELF files, the libcurl loaded in this process
 * and the test program itself, and Patched changes single header fields in copies. Each sample is
 * written to a temporary folder and put through both CheckSharedLibrary and CheckProgram.
 */
#include "platform/ExecutableFile.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <elf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstring>

#include "platform/Files.h"
#include "tests/support/TempFolder.h"

namespace tessarin {
namespace {

// The headers of a real file, with what a case changes in them. Only the start of a file is
// read, so a copy of its first 64 KiB stands for it.
Bytes Start(const Text& path) {
    return ReadFileBytes(path).substr(0, 64 * 1024);
}

// Takes the bytes by value, so the caller's sample stays as it was. They must hold at least one
// whole header, which the test asserts first. Copying the header out and back avoids reading a
// struct from unaligned memory.
Bytes Patched(Bytes bytes, void (*patch)(ElfW(Ehdr) &)) {
    ElfW(Ehdr) header;
    std::memcpy(&header, bytes.data(), sizeof header);
    patch(header);
    std::memcpy(bytes.data(), &header, sizeof header);
    return bytes;
}

Text SharedLibraryOfThisProcess() {
    Dl_info info{};
    // dladdr names the loaded file that contains the given address, so this relies on libcurl
    // being linked as a shared library. On failure the path is empty, and the size check in the
    // test stops there.
    if (dladdr(reinterpret_cast<void*>(&curl_easy_init), &info) == 0 || !info.dli_fname)
        return {};
    return info.dli_fname;
}

TEST(ExecutableFile, LibrariesAndProgramsAreToldByTheirHeaders) {
    testing::TempFolder folder;
    const Bytes library = Start(SharedLibraryOfThisProcess());
    const Bytes program = Start("/proc/self/exe");  // a position-independent executable
    ASSERT_GT(library.size(), sizeof(ElfW(Ehdr)));
    ASSERT_GT(program.size(), sizeof(ElfW(Ehdr)));
    ASSERT_TRUE(CreateFolder(folder / "a folder"));
    // A PIE program and a shared library both have type ET_DYN, so the type alone can't separate
    // them; the PIE passes both checks here. A script passes as a program through its "#!" line.
    // The quoted beginnings are 16 bytes long: "<html><body>Gone" is 6 + 6 + 4.
    struct Case {
        const char* name;
        Bytes bytes;          // written to the file named name; ignored for a folder
        const char* library;  // why it is no shared library; empty: it is one
        const char* program;  // why it is no program; empty: it is one
    } cases[] = {
        {"a shared library", library, "", "a shared library, not a program"},
        {"a PIE program", program, "", ""},
        {"a fixed-address program", Patched(program, [](ElfW(Ehdr) & h) { h.e_type = ET_EXEC; }),
         "an executable, not a shared library", ""},
        {"an object file", Patched(library, [](ElfW(Ehdr) & h) { h.e_type = ET_REL; }),
         "an object file, not a shared library", "an object file, not a program"},
        {"another machine",
         Patched(library,
                 [](ElfW(Ehdr) & h) { h.e_machine = h.e_machine == EM_ARM ? EM_386 : EM_ARM; }),
         "an ELF file for another machine", "an ELF file for another machine"},
        {"another class",
         Patched(library,
                 [](ElfW(Ehdr) & h) {
                     // Swapped relative to the real value, so the case is foreign on 32-bit and
                     // 64-bit systems alike.
                     h.e_ident[EI_CLASS] =
                         h.e_ident[EI_CLASS] == ELFCLASS64 ? ELFCLASS32 : ELFCLASS64;
                 }),
         "an ELF file of another class", "an ELF file of another class"},
        {"the other byte order",
         Patched(library,
                 [](ElfW(Ehdr) & h) {
                     h.e_ident[EI_DATA] =
                         h.e_ident[EI_DATA] == ELFDATA2LSB ? ELFDATA2MSB : ELFDATA2LSB;
                 }),
         "an ELF file of the other byte order", "an ELF file of the other byte order"},
        {"a cut-off header", library.substr(0, 20), "a cut-off ELF header", "a cut-off ELF header"},
        {"a script", "#!/bin/sh\nexit 0\n", "not an ELF file: it begins with \"#!/bin/sh\nexit 0\"",
         ""},
        {"an error page", "<html><body>Gone</body></html>",
         "not an ELF file: it begins with \"<html><body>Gone\"",
         "not an ELF file: it begins with \"<html><body>Gone\""},
        {"an empty file", "", "not an ELF file: an empty file", "not an ELF file: an empty file"},
        {"a folder", "", "is not a regular file", "is not a regular file"},
        {"a missing file", "", "No such file or directory", "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Text path = folder / c.name;
        // These two names get no file: the folder was made above, and the missing one has to stay
        // missing.
        if (Text(c.name) != "a folder" && Text(c.name) != "a missing file") {
            ASSERT_TRUE(WriteFileBytes(path, c.bytes));
        }
        Outcome asLibrary = CheckSharedLibrary(path);
        Outcome asProgram = CheckProgram(path);
        EXPECT_EQ(asLibrary.Ok(), *c.library == '\0') << asLibrary.Reason();
        EXPECT_EQ(asProgram.Ok(), *c.program == '\0') << asProgram.Reason();
        // An empty expected text matches any reason, so for accepted files the Ok() check above is
        // the one that counts.
        EXPECT_THAT(asLibrary.Reason(), ::testing::HasSubstr(c.library));
        EXPECT_THAT(asProgram.Reason(), ::testing::HasSubstr(c.program));
    }
}

}  // namespace
}  // namespace tessarin
