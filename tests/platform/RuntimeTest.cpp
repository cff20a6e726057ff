// Program folder, date-time, threads and the exit routines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>
#include <future>
#include <regex>

#include "platform/DateTime.h"
#include "platform/ExitRoutine.h"
#include "platform/ProgramFolder.h"
#include "platform/Thread.h"

namespace tessarin {
namespace {

TEST(ProgramFolder, IsTheExecutablesFolderUnlessTheDeploymentNamesOne) {
    char buffer[PATH_MAX] = {};
    // readlink adds no final zero; the byte held back in the zeroed buffer ends the text.
    ASSERT_GT(readlink("/proc/self/exe", buffer, sizeof buffer - 1), 0);
    Text exe = buffer;
    Text folder = exe.substr(0, exe.rfind('/'));
    Deployment deployment;
    EXPECT_EQ(ExecutableFolder(), folder);
    EXPECT_EQ(GetProgramFolder(deployment), folder);
    EXPECT_EQ(GetWorkingFolder(deployment), folder);
    // All trailing slashes are dropped, not just one, so that a path can be appended with a single
    // "/".
    deployment.programFolder = "/tmp/program//";
    EXPECT_EQ(GetProgramFolder(deployment), "/tmp/program");
    EXPECT_EQ(GetWorkingFolder(deployment), "/tmp/program");
}

TEST(DateTime, TextLayoutAndTheCurrentLocalTime) {
    EXPECT_EQ(DateTimeToText({2026, 3, 7, 9, 5, 1}), "2026-03-07 09:05:01");
    EXPECT_EQ(DateTimeToText({1999, 12, 31, 23, 59, 59}), "1999-12-31 23:59:59");
    // The clock may tick during the call, so it is read on both sides and either second is
    // accepted.
    std::time_t before = std::time(nullptr);
    DateTime now = GetCurrentDateTime();
    std::time_t after = std::time(nullptr);
    std::tm local{};
    localtime_r(&before, &local);
    // tm_year counts from 1900 and tm_mon from 0, so March 2026 is held as 126 and 2.
    DateTime expected{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                      local.tm_hour,        local.tm_min,     local.tm_sec};
    localtime_r(&after, &local);
    DateTime expectedAfter{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                           local.tm_hour,        local.tm_min,     local.tm_sec};
    EXPECT_TRUE(now == expected || now == expectedAfter) << DateTimeToText(now);
    EXPECT_TRUE(
        std::regex_match(DateTimeToText(now), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
}

TEST(StartThread, RunsTheRoutineOnAnotherThreadAndReturnsAtOnce) {
    std::promise<std::thread::id> ran;
    std::promise<void> release;
    // A shared_future can be copied into the routine, which a plain future cannot.
    std::shared_future<void> released = release.get_future().share();
    ThreadHandle first = 0, second = 0;
    // The first routine blocks until release is set further down. If StartThread waited for its
    // routine, the test would hang here.
    ASSERT_TRUE(StartThread(
        [&ran, released] {
            released.wait();
            ran.set_value(std::this_thread::get_id());
        },
        &first));
    ASSERT_TRUE(StartThread([] {}, &second));
    release.set_value();  // reached only because StartThread did not wait
    std::future<std::thread::id> id = ran.get_future();
    // The wait has a limit, so a routine that never runs fails the test instead of blocking it.
    ASSERT_EQ(id.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(id.get() != std::this_thread::get_id());
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    // An empty routine is refused, and the handle argument may be left out.
    EXPECT_FALSE(StartThread(nullptr));
}

TEST(ExitProgram, RunsTheRoutinesInOrderThenEndsWithTheCode) {
    // EXPECT_EXIT runs the statement in a child process, so neither the exit nor the routines
    // registered there touch the other tests. The pattern is matched against the child's standard
    // error and, being anchored at both ends, also rules out a routine that runs twice.
    EXPECT_EXIT(
        {
            RegisterExitRoutine([] { std::fputs("first;", stderr); });
            RegisterExitRoutine([] {
                std::fputs("second;", stderr);
                // A routine registered while leaving still runs.
                RegisterExitRoutine([] { std::fputs("late;", stderr); });
            });
            ExitProgram(3);
        },
        ::testing::ExitedWithCode(3), "^first;second;late;$");
    EXPECT_EXIT(ExitProgram(0), ::testing::ExitedWithCode(0), "");
}

TEST(ExitProgram, EachRoutineRunsOnce) {
    int runs = 0;
    // The routine refers to a local variable, so it must have run and been dropped before the test
    // returns.
    RegisterExitRoutine([&runs] { ++runs; });
    RunExitRoutines();
    // The second call finds nothing left to run.
    RunExitRoutines();
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace tessarin
