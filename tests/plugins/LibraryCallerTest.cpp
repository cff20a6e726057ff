/*
 * Loads small shared libraries built for the tests and calls their exports by name through
 * LibraryCaller. Handles obtained with the fixture's Open are closed after each test, while those
 * from Load are closed on the spot. Failures are expected as plain values: a null handle, a
 * reason, an empty text, 0 or nullopt. The last tests pass integer arguments straight to a
 * function address and compare the result with a locally computed mix.
 */
#include "plugins/LibraryCaller.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/Files.h"
#include "tests/support/TempFolder.h"

namespace tessarin {
namespace {

// Folder and file share one name, so "Arity" gives Arity/Arity.tqr.dll under TEST_LIBRARIES.
// Existence is not checked, which lets "Missing" serve as a path to nothing.
Text LibraryPath(const Text& folder) {
    return Text(TEST_LIBRARIES) + "/" + folder + "/" + folder + ".tqr.dll";
}

class LibraryCallerTest : public ::testing::Test {
  protected:
    // A failed load marks the test as failed but does not end it; the null handle is returned and
    // is kept out of opened_, so TearDown does not try to close it.
    ModuleHandle Open(const Text& folder) {
        ModuleHandle module = caller_.OpenLibrary(LibraryPath(folder));
        EXPECT_NE(module, nullptr) << folder << ": " << ::dlerror();
        if (module != nullptr)
            opened_.push_back(module);
        return module;
    }
    void TearDown() override {
        // A library opened twice is in the list twice and is closed twice, as the loader's
        // reference count needs.
        for (ModuleHandle module : opened_)
            EXPECT_TRUE(caller_.CloseLibrary(module));
    }

    LibraryCaller caller_;
    std::vector<ModuleHandle> opened_;
};

TEST_F(LibraryCallerTest, OpenLibraryGivesNullForWhatCannotBeLoaded) {
    EXPECT_EQ(caller_.OpenLibrary(""), nullptr);
    EXPECT_EQ(caller_.OpenLibrary(LibraryPath("Missing")), nullptr);
    // Not a shared object at all.
    EXPECT_EQ(caller_.OpenLibrary(__FILE__), nullptr);
    EXPECT_FALSE(caller_.CloseLibrary(nullptr));
}

TEST_F(LibraryCallerTest, LoadOpensOnlyRegularFilesAndSaysWhyNot) {
    testing::TempFolder folder;
    // A link gives a device inside the temporary folder without the rights that creating a device
    // node takes. The check has to look at the link's target to refuse it.
    ASSERT_EQ(::symlink("/dev/zero", (folder / "device").c_str()), 0);
    ASSERT_TRUE(CreateFolder(folder / "folder"));
    const int unixSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(unixSocket, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const Text socketPath = folder / "socket";
    // sun_path is a fixed array. The strict comparison leaves room for the terminating zero that
    // the copy below includes through size() + 1.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // bind creates the socket's entry in the file system, which the "a socket" case needs.
    ASSERT_EQ(::bind(unixSocket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    struct Case {
        const char* name;
        Text path;
        Text reason;  // empty: it loads
    } cases[] = {
        {"a library", LibraryPath("Arity"), ""},
        {"no path", "", "no library named"},
        {"a missing file", LibraryPath("Missing"), "no library file " + LibraryPath("Missing")},
        // Never opened. A FIFO, which would block, is tried with the plugin loader, in a child
        // process that can time out.
        {"a device", folder / "device", folder / "device is not a regular file"},
        {"a socket", socketPath, socketPath + " is not a regular file"},
        {"a folder", folder / "folder", folder / "folder is not a regular file"},
    };
    for (const Case& c : cases) {
        Result<ModuleHandle> module = caller_.Load(c.path);
        EXPECT_EQ(module.Reason(), c.reason) << c.name;
        EXPECT_EQ(module.Ok(), c.reason.empty()) << c.name;
        // This handle did not come from Open, so TearDown does not know of it.
        if (module) {
            EXPECT_TRUE(caller_.CloseLibrary(*module));
        }
    }
    // Not a shared object at all: the loader's own words.
    EXPECT_THAT(caller_.Load(__FILE__).Reason(), ::testing::HasSubstr(__FILE__));
    ::close(unixSocket);
}

TEST_F(LibraryCallerTest, ExportsWithNoAndWithSevenParametersReturnTheirValues) {
    // The calls name only the export and say nothing about its parameter count, so the same call
    // has to work for a function with none and for one with seven.
    ModuleHandle none = Open("Arity");
    EXPECT_EQ(caller_.CallTextExport(none, "information"),
              R"({"PluginName":"Arity","Version":"1.0.0"})");
    EXPECT_EQ(caller_.CallIntExport(none, "main"), 1);
    // These succeed only when all seven arguments arrive as 0.
    ModuleHandle seven = Open("Seven");
    EXPECT_EQ(caller_.CallTextExport(seven, "information"),
              R"({"PluginName":"Seven","Version":"1.0.0"})");
    EXPECT_EQ(caller_.CallIntExport(seven, "main"), 1);
}

TEST_F(LibraryCallerTest, ExportNamesAreLookedUpExactly) {
    ModuleHandle wrongCase = Open("WrongCase");
    // This library exports "Main", not "main". The 0 for a missing export is the same value that a
    // main returning 0 gives, so a caller cannot tell the two apart.
    EXPECT_EQ(caller_.CallIntExport(wrongCase, "main"), 0);
    EXPECT_EQ(caller_.CallIntExport(wrongCase, "Main"), 1);
    EXPECT_EQ(caller_.CallTextExport(wrongCase, "Information"), "");
    EXPECT_EQ(caller_.CallTextExport(wrongCase, "INFORMATION"), "");
    EXPECT_NE(caller_.CallTextExport(wrongCase, "information"), "");
    EXPECT_EQ(caller_.CallTextExport(wrongCase, ""), "");
}

TEST_F(LibraryCallerTest, MissingOrNullInformationGivesTheEmptyText) {
    // The first library lacks the export and the second returns null from it; the text alone does
    // not show which happened.
    EXPECT_EQ(caller_.CallTextExport(Open("NoInformation"), "information"), "");
    EXPECT_EQ(caller_.CallTextExport(Open("NullInformation"), "information"), "");
}

// On Linux, dlsym takes a null handle as RTLD_DEFAULT and searches the whole process, so null has
// to be caught before the lookup.
TEST_F(LibraryCallerTest, NullModuleFindsNothingInTheProcess) {
    // The test program has a main of its own; a null handle must not reach it.
    EXPECT_EQ(caller_.CallIntExport(nullptr, "main"), 0);
    EXPECT_EQ(caller_.CallTextExport(nullptr, "information"), "");
}

TEST_F(LibraryCallerTest, TextIsCopiedByteForByteAndOwnedByTheCaller) {
    ModuleHandle seven = Open("Seven");
    // 0xFF cannot occur in UTF-8, so any decoding on the way would change this text. The space
    // also ends the hex escape, which would otherwise take in the A as a digit.
    EXPECT_EQ(caller_.CallTextExport(seven, "raw"), "\xB0\xFF\x80 A");

    ModuleHandle arity = Open("Arity");
    const Text copy = caller_.CallTextExport(arity, "information");
    // scribble overwrites the library's own text with x. The copy taken before must not change,
    // and a second call must show the x's at the same length, which proves that the text is read
    // afresh.
    auto scribble = reinterpret_cast<void (*)()>(::dlsym(arity, "scribble"));
    ASSERT_NE(scribble, nullptr);
    scribble();
    EXPECT_EQ(copy, R"({"PluginName":"Arity","Version":"1.0.0"})");
    EXPECT_EQ(caller_.CallTextExport(arity, "information"), Text(copy.size(), 'x'));
}

TEST_F(LibraryCallerTest, MainResultsComeBackUnchanged) {
    struct Case {
        const char* folder;
        int result;
    };
    // 2 would be lost if the result were reduced to true or false, and -1 if its sign were
    // dropped.
    for (const Case& c :
         {Case{"Result0", 0}, Case{"Result1", 1}, Case{"Result2", 2}, Case{"ResultMinus1", -1}}) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(caller_.CallIntExport(Open(c.folder), "main"), c.result);
    }
}

TEST_F(LibraryCallerTest, TextAddressIsZeroForTheEmptyText) {
    EXPECT_EQ(LibraryCaller::TextAddress(""), 0);
    const Text text = "abc";
    // The address points into the text's own buffer, so it is valid only while that text lives
    // unchanged.
    EXPECT_EQ(LibraryCaller::TextAddress(text), reinterpret_cast<std::intptr_t>(text.c_str()));
}

// The same mixing as the test library, on unsigned values so that overflow is defined.
std::intptr_t Mix(std::span<const std::intptr_t> values) {
    // Multiplying before each addition makes the order count. No values give 77, and the single
    // value 5 gives 77 * 1000003 + 5 = 77000236.
    std::uintptr_t h = 77;
    for (std::intptr_t value : values)
        h = h * 1000003u + static_cast<std::uintptr_t>(value);
    return static_cast<std::intptr_t>(h);
}

TEST_F(LibraryCallerTest, CallExportGenericPassesZeroToFifteenValuesInOrder) {
    ModuleHandle arity = Open("Arity");
    std::array<std::intptr_t, LibraryCaller::kMaxArguments> values{};
    // The first two values are 0x123456789 and -0x2468ACF12, both too wide for 32 bits.
    for (size_t i = 0; i < values.size(); ++i) {
        // Large, distinct and partly negative, so a swapped or truncated value shows.
        values[i] = static_cast<std::intptr_t>((i + 1) * 0x0123456789ull) * (i % 2 ? -1 : 1);
    }
    // The bound is inclusive: count runs from 0, an empty span for arity0, up to the full array
    // for arity15.
    for (size_t count = 0; count <= values.size(); ++count) {
        SCOPED_TRACE(count);
        void* function = ::dlsym(arity, ("arity" + std::to_string(count)).c_str());
        ASSERT_NE(function, nullptr);
        const std::span<const std::intptr_t> given(values.data(), count);
        EXPECT_EQ(CallExportGeneric(function, given, ExportResult::Pointer), Mix(given));
    }
    // arity15 exists, so the refusal can only come from the sixteenth value. Nothing is cut off to
    // make the call fit.
    const std::array<std::intptr_t, 16> tooMany{};
    EXPECT_EQ(CallExportGeneric(::dlsym(arity, "arity15"), tooMany, ExportResult::Pointer),
              std::nullopt);
    EXPECT_EQ(CallExportGeneric(nullptr, {}, ExportResult::Int), std::nullopt);
}

}  // namespace
}  // namespace tessarin
