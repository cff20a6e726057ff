/*
 * Runs the start-up with the default program steps against a local HTTPS server that offers a
 * newer Weather plugin than the one installed in a temporary program folder. The single test
 * follows that update through the download and the nested second run to the unloading, and reads
 * the outcome from run and request counters, the installed file's bytes and the dynamic loader.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "app/DefaultProgramSteps.h"
#include "app/GlobalState.h"
#include "app/StartUp.h"
#include "platform/Files.h"
#include "tests/support/HttpsServer.h"
#include "tests/support/TempFolder.h"

namespace tessarin {
namespace {

// A plugin update through the program's own start-up: step 6 loads, updates and restarts once.
TEST(PluginStartUpTest, AnUpdateRestartsTheRealStartUpOnceAndLeavingFreesThePlugins) {
    testing::HttpsTestServer server;
    ASSERT_TRUE(server.Start());
    testing::TempFolder program;
    ASSERT_TRUE(server.PutFile("config.json", R"({"update":{"update":"0.3"},"program":{},)"
                                              R"("plugin":{"Weather":{"version":"0.7.24"}}})"));
    ASSERT_TRUE(server.PutFile("plugin/PID.json", R"({"Weather":"w1"})"));
    const Text weatherUrl = "plugin/Weather/Weather.tqr.dll";
    const Bytes newer = ReadFileBytes(Text(TEST_NEW_LIBRARIES) + "/Weather/Weather.tqr.dll");
    ASSERT_TRUE(server.PutFile(weatherUrl, newer));
    ASSERT_TRUE(server.PutFile("update.exe", "#!/bin/sh\n"));
    const Text installed = program / "plugins/Weather/Weather.tqr.dll";
    ASSERT_TRUE(CreateFolder(program / "plugins/Weather"));
    ASSERT_TRUE(WriteFileBytes(
        installed, ReadFileBytes(Text(TEST_OLD_LIBRARIES) + "/Weather/Weather.tqr.dll")));

    auto state = ConstructAllGlobals(testing::MakeTestDeployment(program.Path(), server));
    state->steps = DefaultProgramSteps();
    // With this step empty no Login window is loaded, and StartUp comes back to the checks below.
    state->steps.LoadLoginWindow = {};
    StartUp(*state);

    EXPECT_EQ(state->startUpRuns, 2);
    EXPECT_EQ(state->startUpDepth, 0);
    EXPECT_EQ(server.RequestCount("config.json"), 2);
    // Both runs read config.json, but only the first fetches the plugin: the second already finds
    // 0.7.24 installed.
    EXPECT_EQ(server.RequestCount(weatherUrl), 1);
    EXPECT_EQ(ReadFileBytes(installed), newer);
    ASSERT_EQ(state->plugins.Plugins.size(), 1u);
    EXPECT_EQ(state->plugins.Plugins[0].Version, "0.7.24");
    EXPECT_TRUE(state->plugins.Plugins[0].MatchesRegistry);

    state->steps.UnloadPlugins(*state);
    EXPECT_TRUE(state->plugins.Plugins.empty());
    // RTLD_NOLOAD loads nothing and gives a handle only if the library is still in the process, so
    // null shows that it was unloaded.
    void* handle = ::dlopen(installed.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(handle, nullptr);
    if (handle != nullptr)
        ::dlclose(handle);
    ReleaseAllGlobals(*state);
}

}  // namespace
}  // namespace tessarin
