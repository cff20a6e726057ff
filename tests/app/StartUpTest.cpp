/*
 * Checks the order, nesting and failure behaviour of the start-up, and how the program leaves. The
 * StartUpTest cases replace single steps of a GlobalState with lambdas that note their calls, then
 * run StartUp against a local server or an offline deployment. The later cases run LeaveAndExit
 * and ProgramEntry in death-test children, because these end the process; there each step prints a
 * word to stderr, and the expected pattern fixes which steps ran and in what order.
 */
#include "app/StartUp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/ExitRoutine.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/TextConvert.h"
#include "tests/support/HttpsServer.h"

namespace tessarin {
namespace {

using testing::HttpsTestServer;
using testing::TempFolder;

// An updater that notes each start in "launches" beside itself.
const Text kCountingUpdater = "#!/bin/sh\necho started >> \"$(dirname \"$0\")/launches\"\n";

// Counts the lines the updater script has written. The script runs as a process of its own and may
// write after StartUp has returned, so this polls for up to ten seconds until the expected number
// is there.
int Launches(const TempFolder& program, int expected) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        // Two launches leave "started\nstarted\n", which splits into three parts, the last one
        // empty, so the count is 2. The check for zero keeps a split without parts from giving -1.
        int count = static_cast<int>(SplitText(ReadFileBytes(program / "launches"), "\n").size());
        if (count > 0)
            --count;  // the text ends with a line break
        if (count >= expected || std::chrono::steady_clock::now() > deadline) {
            // A moment more, so that a launch too many would show.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // The file is read again after the pause: with 1 expected and a second line written
            // meanwhile, this returns 2 and the caller's comparison fails.
            count = static_cast<int>(SplitText(ReadFileBytes(program / "launches"), "\n").size());
            return count > 0 ? count - 1 : 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Gives each test a server with update version 0.3 and the counting updater, and a state whose
// steps the test fills in before it calls StartUp.
class StartUpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Start());
        ASSERT_TRUE(server_.PutFile("config.json", R"({"update":{"update":"0.3"}})"));
        ASSERT_TRUE(server_.PutFile("update.exe", kCountingUpdater));
        state_ = ConstructAllGlobals(testing::MakeTestDeployment(program_.Path(), server_));
    }

    // Members are destroyed in reverse order, so the state goes before the folder and the server
    // it was made for.
    HttpsTestServer server_;
    TempFolder program_;
    std::unique_ptr<GlobalState> state_;
};

TEST_F(StartUpTest, FirstStartRunsTheStepsInOrder) {
    // The steps below capture this local by reference while state_ outlives it, so they must not
    // be called after the test body ends.
    std::vector<Text> steps;
    state_->steps.LoadPlugins = [&](GlobalState& state) {
        // Steps 1 to 5 are done.
        EXPECT_EQ(state.repository.ProgramFolder, program_.Path());
        EXPECT_EQ(state.repository.UpdateSection.GetText("update"), "0.3");
        EXPECT_TRUE(PathExists(program_ / "plugins", EntryKind::Folder));
        EXPECT_EQ(ReadIniValue(program_ / "config/settings.ini", "version", "main"), "0.7.23");
        steps.push_back("plugins");
    };
    state_->steps.LoadLoginWindow = [&](GlobalState&) { steps.push_back("login"); };
    StartUp(*state_);
    EXPECT_EQ(steps, (std::vector<Text>{"plugins", "login"}));
    EXPECT_EQ(ReadFileBytes(program_ / "config/settings.ini"), "[version]\nmain=0.7.23\n");
    EXPECT_EQ(server_.RequestCount("update.exe"), 1);
    EXPECT_EQ(Launches(program_, 1), 1);
    EXPECT_EQ(state_->startUpDepth, 0);
}

TEST_F(StartUpTest, ARestartRunsEveryStepOnceMoreNested) {
    std::vector<Text> steps;
    state_->steps.LoadPlugins = [&](GlobalState& state) {
        steps.push_back("plugins " + ConvertToText(state.startUpDepth));
        // Asked for on every run, as a broken update would: only one nested run happens.
        StartUp(state);
    };
    state_->steps.LoadLoginWindow = [&](GlobalState& state) {
        steps.push_back("login " + ConvertToText(state.startUpDepth));
    };
    StartUp(*state_);
    // The outer run reaches the plugin step at depth 1 and starts a nested run at depth 2, whose
    // own request runs nothing. The nested run then finishes with its login step before the outer
    // one goes on to its own.
    EXPECT_EQ(steps, (std::vector<Text>{"plugins 1", "plugins 2", "login 2", "login 1"}));
    EXPECT_EQ(state_->startUpRuns, 2);
    EXPECT_EQ(server_.RequestCount("config.json"), 2);
    // Only the updater records its version, so the second run fetches it again.
    EXPECT_EQ(server_.RequestCount("update.exe"), 2);
    EXPECT_EQ(Launches(program_, 2), 2);
    EXPECT_EQ(ReadIniValue(program_ / "config/settings.ini", "version", "main"), "0.7.23");
}

// Failed downloads must stop neither the preparation of the folder nor the login step, and must
// leave no update.exe behind.
TEST_F(StartUpTest, WithoutTheRepositoryTheStartUpGoesOn) {
    TempFolder program;
    std::unique_ptr<GlobalState> state =
        ConstructAllGlobals(testing::MakeOfflineDeployment(program.Path()));
    bool login = false;
    state->steps.LoadLoginWindow = [&](GlobalState&) { login = true; };
    StartUp(*state);
    EXPECT_TRUE(login);
    EXPECT_TRUE(PathExists(program / "plugins", EntryKind::Folder));
    EXPECT_EQ(ReadIniValue(program / "config/settings.ini", "version", "main"), "0.7.23");
    EXPECT_FALSE(PathExists(program / "update.exe"));
}

// The pattern is anchored at both ends, so a step that is missing, repeated or out of order fails
// the test.
TEST(LeaveAndExit, RunsItsStepsThenTheReleaseAndEndsWithZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::unique_ptr<GlobalState> state = ConstructAllGlobals(Deployment());
            state->steps.SendLeaveMessage = [](GlobalState&) { std::fputs("leave;", stderr); };
            state->steps.UnloadPlugins = [](GlobalState&) { std::fputs("unload;", stderr); };
            state->steps.StopAllAnimations = [](GlobalState&) { std::fputs("stop;", stderr); };
            RegisterExitRoutine([] { std::fputs("release;", stderr); });
            LeaveAndExit(*state);
        },
        ::testing::ExitedWithCode(0), "^leave;unload;stop;release;$");
}

TEST(ProgramEntry, WithoutALoginWindowLeavesAfterTheStartUp) {
    // Forked, so that the child works in this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    TempFolder program;
    Deployment deployment = testing::MakeOfflineDeployment(program.Path());
    EXPECT_EXIT(
        {
            // The offline start-up logs its failed downloads; only the steps' output counts here.
            SetLogSink([](const Text&) {});
            ProgramSteps steps;
            steps.LoadPlugins = [](GlobalState&) { std::fputs("plugins;", stderr); };
            steps.UnloadPlugins = [](GlobalState& state) {
                // The program folder's name tells whether the globals are still filled: "unload;"
                // shows that the plugins go before the state is released.
                std::fputs(state.repository.ProgramFolder.empty() ? "released;" : "unload;",
                           stderr);
            };
            ProgramEntry(deployment, std::move(steps), [] {
                // Printed only if the message loop runs; the pattern below has no "loop;", so
                // without a login step the loop must be skipped.
                std::fputs("loop;", stderr);
                return 0;
            });
        },
        ::testing::ExitedWithCode(0), "^plugins;unload;$");
    // The child wrote this file into the folder it shares with the parent, which shows that the
    // start-up itself ran.
    EXPECT_EQ(ReadIniValue(program / "config/settings.ini", "version", "main"), "0.7.23");
}

// Leaving from inside the loop runs the unload step, while a loop that simply returns ends the
// program with 0 and without it.
TEST(ProgramEntry, WithALoginWindowRunsTheMessageLoopUntilLeaving) {
    GTEST_FLAG_SET(death_test_style, "fast");
    TempFolder program;
    Deployment deployment = testing::MakeOfflineDeployment(program.Path());
    struct Case {
        const char* name;
        bool leaveFromLoop;  // a window's close handler leaves, or the loop returns
        const char* output;
    } cases[] = {{"closed", true, "^login;loop;unload;$"}, {"loop ended", false, "^login;loop;$"}};
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                SetLogSink([](const Text&) {});
                static GlobalState* global = nullptr;
                ProgramSteps steps;
                steps.LoadLoginWindow = [](GlobalState& state) {
                    // The state is made inside ProgramEntry, so this step keeps its address for
                    // the loop, which gets no argument. The pointer is static, so both lambdas can
                    // use it without a capture.
                    global = &state;
                    std::fputs("login;", stderr);
                };
                steps.UnloadPlugins = [](GlobalState&) { std::fputs("unload;", stderr); };
                bool leave = c.leaveFromLoop;
                ProgramEntry(deployment, std::move(steps), [leave] {
                    std::fputs("loop;", stderr);
                    if (leave)
                        LeaveAndExit(*global);
                    // Reached only in the "loop ended" case, since LeaveAndExit ends the process.
                    return 0;
                });
            },
            ::testing::ExitedWithCode(0), c.output)
            << c.name;
    }
}

}  // namespace
}  // namespace tessarin
