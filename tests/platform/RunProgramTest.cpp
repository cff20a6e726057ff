/*
 * Starts real programs and checks that they get their arguments untouched, run apart from the test
 * and are reaped once they end. RunProgram does not wait for the program, so the tests poll with
 * WaitFor for what it leaves behind.
 */
#include "platform/RunProgram.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/Files.h"
#include "platform/TextConvert.h"
#include "tests/support/TempFolder.h"

namespace tessarin {
namespace {

// The children of this process that have ended but were not reaped.
int ZombieChildren() {
    int zombies = 0;
    DIR* proc = opendir("/proc");
    while (struct dirent* entry = readdir(proc)) {
        Bytes stat = ReadFileBytes(Text("/proc/") + entry->d_name + "/stat");
        // The program name stands in parentheses and may itself hold spaces or ")", so the fields
        // are counted from the last one.
        size_t close = stat.rfind(')');
        if (close == Bytes::npos)
            continue;
        // Skipping ") " makes the state the first field and the parent's process id the second.
        std::vector<Text> fields = SplitText(stat.substr(close + 2), " ");
        if (fields.size() > 1 && fields[0] == "Z" && ToInteger(fields[1]) == getpid())
            ++zombies;
    }
    closedir(proc);
    return zombies;
}

// Polls every 10 milliseconds and gives up after 10 seconds; a condition that already holds
// returns at once.
template <typename Condition>
bool WaitFor(Condition condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(RunProgram, StartsTheFileDirectlyWithoutAShell) {
    testing::TempFolder folder;
    Text script = folder / "update.exe";
    // The script ends each argument with "|", appends its session id, and only then renames the
    // file, so "args" is complete as soon as it exists.
    ASSERT_TRUE(WriteFileBytes(script,
                               "#!/bin/sh\n"
                               "printf '%s|' \"$@\" > \"$(dirname \"$0\")/args.tmp\"\n"
                               "ps -o sid= -p $$ >> \"$(dirname \"$0\")/args.tmp\"\n"
                               "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args\"\n"));
    ASSERT_TRUE(SetExecutable(script));
    // A shell would run the touch and create "pwned"; passed directly, the text arrives as it is.
    Text hostile = "$(touch " + (folder / "pwned") + "); x";
    ASSERT_TRUE(RunProgram(script, {hostile, "two words"}));
    ASSERT_TRUE(WaitFor([&] { return PathExists(folder / "args"); }));
    std::vector<Text> lines = SplitText(ReadFileBytes(folder / "args"), "|");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], hostile);
    EXPECT_EQ(lines[1], "two words");
    // ToInteger skips the spaces ps may put before the number and stops at the line end.
    EXPECT_NE(ToInteger(lines[2]), getsid(0)) << "the program runs in a session of its own";
    EXPECT_FALSE(PathExists(folder / "pwned"));
    EXPECT_TRUE(WaitFor([] { return ZombieChildren() == 0; }));
}

TEST(RunProgram, ReturnsAtOnceAndLeavesNoZombie) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(RunProgram("/bin/sleep", {"0.3"}));
    ASSERT_TRUE(RunProgram("/bin/true"));
    // Each sleep lasts 300 milliseconds, so waiting for even one of them would break this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_TRUE(WaitFor([] { return ZombieChildren() == 0; }));
}

TEST(RunProgram, FailsForWhatCannotBeStarted) {
    testing::TempFolder folder;
    ASSERT_TRUE(WriteFileBytes(folder / "plain", "#!/bin/sh\nexit 0\n"));
    EXPECT_FALSE(RunProgram(folder / "plain"));  // no run bit
    EXPECT_FALSE(RunProgram(folder / "missing"));
    EXPECT_FALSE(RunProgram(folder.Path()));
    EXPECT_FALSE(RunProgram(""));
    EXPECT_FALSE(RunProgram("true")) << "a bare name is not searched for";
}

}  // namespace
}  // namespace tessarin
