// Runs the built tessarin executable from a copy in a temporary program folder.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/Files.h"
#include "platform/IniFile.h"
#include "tests/support/HttpsServer.h"

namespace tessarin {
namespace {

using testing::TempFolder;

TEST(Tessarin, StartsInItsFolderAndEndsWithZero) {
    struct Case {
        const char* name;
        bool withUpdater;
    } cases[] = {{"empty folder", false}, {"updater and settings present", true}};
    for (const Case& c : cases) {
        TempFolder program;
        const Text executable = program / "tessarin";
        ASSERT_TRUE(WriteFileBytes(executable, ReadFileBytes(TESSARIN_EXECUTABLE)));
        ASSERT_TRUE(SetExecutable(executable));
        if (c.withUpdater) {
            ASSERT_TRUE(CreateFolder(program / "config"));
            ASSERT_TRUE(WriteFileBytes(program / "config/settings.ini",
                                       "[version]\nupdate=0.3\nmain=0.7.1\n"
                                       "[page_login]\nlogin.remember=true\n"));
            ASSERT_TRUE(WriteFileBytes(program / "update.exe",
                                       "#!/bin/sh\ntouch \"$(dirname \"$0\")/launched\"\n"));
            ASSERT_TRUE(SetExecutable(program / "update.exe"));
        }
        EXPECT_EQ(testing::RunAndWait({executable}, program / "output.log", 20), 0)
            << c.name << ": " << ReadFileBytes(program / "output.log");
        EXPECT_TRUE(PathExists(program / "config", EntryKind::Folder)) << c.name;
        EXPECT_TRUE(PathExists(program / "plugins", EntryKind::Folder)) << c.name;
        EXPECT_EQ(ReadIniValue(program / "config/settings.ini", "version", "main"), "0.7.23")
            << c.name;
        if (c.withUpdater) {
            EXPECT_EQ(ReadIniValue(program / "config/settings.ini", "page_login", "login.remember"),
                      "true");
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!PathExists(program / "launched") &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(PathExists(program / "launched")) << "the updater was started";
        }
    }
}

}  // namespace
}  // namespace tessarin
