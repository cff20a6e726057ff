/*
 * Exercises loading, running and updating plugins in a temporary program folder filled with copies
 * of test libraries. LoadPlugins fills PluginsState, and the run, check, download and table
 * functions then work on that list, so it has to come first. When a loaded plugin is older than
 * the offered version, LoadPlugins downloads it and calls the host's restart callback, which runs
 * the fixture's StartUp again, nested; RestartDone keeps this to one restart. The base fixture
 * works offline, and the derived one adds a local HTTPS server that offers versions and files.
 */
#include "plugins/Plugins.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "kit/PluginKit.h"
#include "platform/Files.h"
#include "repository/Repository.h"
#include "repository/RepositoryState.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HttpsServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempFolder.h"

namespace tessarin {
namespace {

using testing::HttpsTestServer;

// The second argument picks the build: the update tests take the same Weather library from
// TEST_OLD_LIBRARIES and from TEST_NEW_LIBRARIES, under the same folder and file name.
Text BuiltLibrary(const Text& folder, const Text& from = TEST_LIBRARIES) {
    return from + "/" + folder + "/" + folder + ".tqr.dll";
}

// True while the library at path is mapped into the process.
bool IsMapped(const Text& path) {
    // RTLD_NOLOAD gives a handle only if the library is already loaded, but that handle still
    // raises the reference count. Without the dlclose, asking would itself keep the library mapped
    // and spoil later checks for unloading.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr)
        ::dlclose(handle);
    return handle != nullptr;
}

class PluginLoaderTest : public ::testing::Test {
  protected:
    void SetUp() override { UseDeployment(testing::MakeOfflineDeployment(program_.Path())); }
    // Frees the libraries still listed before the members are destroyed. The update fixture
    // inherits this step.
    void TearDown() override { UnloadPlugins(state_); }

    // The repository paths are derived from the deployment, so it is stored first.
    void UseDeployment(const Deployment& deployment) {
        deployment_ = deployment;
        InitRepositoryPaths(repository_, deployment_);
    }
    // Copies a built library into the program folder as plugins/folder/file.
    void Install(const Text& folder, const Text& library, const Text& file = {},
                 const Text& from = TEST_LIBRARIES) {
        // A failed ASSERT in a helper leaves only the helper; the test goes on and fails at a
        // later check.
        ASSERT_TRUE(CreateFolder(program_ / ("plugins/" + folder)));
        // The default file name follows the folder, not the library: Install("aaa", "Result0")
        // writes the bytes of Result0 to plugins/aaa/aaa.tqr.dll.
        const Text name = file.empty() ? folder + ".tqr.dll" : file;
        // The bytes are copied, not linked, so an update that replaces the installed file leaves
        // the built library as it was.
        ASSERT_TRUE(WriteFileBytes(program_ / ("plugins/" + folder + "/" + name),
                                   ReadFileBytes(BuiltLibrary(library, from))));
    }
    // Keeps the order of the list, so comparing the result also tests the sorting.
    std::vector<Text> Folders() const {
        std::vector<Text> folders;
        for (const PluginRecord& record : state_.Plugins)
            folders.push_back(record.Folder);
        return folders;
    }
    // Runs the start-up's steps that the plugins depend on, as the program's start-up does;
    // the restart runs it again, nested.
    void StartUp() {
        // Counted before the load, because the load may call StartUp again. One update therefore
        // ends with a count of 2.
        ++startUps_;
        InitRepositoryPaths(repository_, deployment_);
        // The offered versions have to be fetched before LoadPlugins compares the installed ones
        // with them.
        LoadRemoteConfig(repository_, deployment_);
        LoadPlugins(state_, host_);
    }

    testing::TempFolder program_;
    Deployment deployment_;
    RepositoryState repository_;
    PluginKit kit_;
    PluginsState state_;
    int startUps_ = 0;
    // Declared last because members are initialised in order of declaration and this one is built
    // from those above.
    PluginHost host_{repository_, deployment_, kit_, [this] { StartUp(); }};
};

TEST_F(PluginLoaderTest, LoadsEachFolderNamedLibraryInByteOrderAndSkipsTheRest) {
    Install("Result1", "Result1");
    Install("aaa", "Result0");                       // lower case sorts after every upper-case name
    Install("Alpha", "Result2", "Result1.tqr.dll");  // named after another folder
    ASSERT_TRUE(CreateFolder(program_ / "plugins/Empty"));
    // This library lies directly in plugins and not in a folder of its own, so it must not be
    // found.
    ASSERT_TRUE(WriteFileBytes(program_ / "plugins/Result2.tqr.dll",
                               ReadFileBytes(BuiltLibrary("Result2"))));
    for (const char* broken : {"NoInformation", "NullInformation", "NotJson"}) {
        Install(broken, broken);
    }
    // This description parses but holds no members, so the plugin is listed with empty fields,
    // unlike the three broken ones above.
    Install("NoMembers", "NoMembers");
    Install("NonAscii", "NonAscii");
    Install("WrongCase", "WrongCase");

    LoadPlugins(state_, host_);

    EXPECT_EQ(state_.PluginsFolder, program_.Path() + "/plugins/");
    // NoMembers precedes NonAscii because they first differ at the third byte, where M (0x4D) is
    // below n (0x6E). The indexes used below follow this order.
    EXPECT_EQ(Folders(),
              (std::vector<Text>{"NoMembers", "NonAscii", "Result1", "WrongCase", "aaa"}));
    for (const PluginRecord& record : state_.Plugins) {
        EXPECT_EQ(record.File, record.Folder + ".tqr.dll");
        EXPECT_NE(record.Module, nullptr);
        EXPECT_FALSE(record.UpdateAvailable);
        EXPECT_EQ(record.Spare, 0);
    }
    const PluginRecord& empty = state_.Plugins[0];
    EXPECT_EQ(empty.Info(), PluginInfo{});
    // Taken byte for byte.
    EXPECT_EQ(state_.Plugins[1].PluginName, "Kalender \xC3\xA4 \xE6\x8F\x92\xE4\xBB\xB6");
    EXPECT_EQ(state_.Plugins[2].Info(),
              (PluginInfo{"Result1", "A test plugin", "cc", "1.0.0", "r1"}));
    // The folder is "aaa" but the library in it is Result0: the name comes from the library's own
    // description.
    EXPECT_EQ(state_.Plugins[4].PluginName, "Result0");

    // No registry could be fetched: only an empty PID matches it.
    EXPECT_TRUE(state_.Plugins[0].MatchesRegistry);
    EXPECT_TRUE(state_.Plugins[1].MatchesRegistry);
    EXPECT_FALSE(state_.Plugins[2].MatchesRegistry);

    // Each record gives one line of name, colon, space and version, ended by CR LF. The plugin
    // without members still has its line, with both parts empty.
    EXPECT_EQ(PluginVersionTable(state_),
              ": \r\nKalender \xC3\xA4 \xE6\x8F\x92\xE4\xBB\xB6: 1.0.0\r\nResult1: 1.0.0\r\n"
              "WrongCase: 1.0.0\r\nResult0: 1.0.0\r\n");
    EXPECT_EQ(startUps_, 0);
}

TEST_F(PluginLoaderTest, WhatIsNotARegularFileIsSkippedWithoutBlocking) {
    Install("Result1", "Result1");
    // Opening a FIFO to read waits for a writer, and reading /dev/zero never comes to an end, so
    // the file's type has to be checked before the file is opened.
    const Text fifo = program_ / "plugins/Fifo/Fifo.tqr.dll";
    const Text device = program_ / "plugins/Device/Device.tqr.dll";
    ASSERT_TRUE(CreateFolder(program_ / "plugins/Fifo"));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(CreateFolder(program_ / "plugins/Device"));
    ASSERT_EQ(::symlink("/dev/zero", device.c_str()), 0);
    // In a child process, so that a loader that blocks fails the test instead of holding it.
    testing::ChildRun run = testing::RunInChild(
        [this] {
            // The capture has to start before the load. What the child finds goes back as text,
            // since changes to its memory do not reach this process.
            testing::LogCapture log;
            LoadPlugins(state_, host_);
            Text result;
            for (const Text& folder : Folders())
                result += folder + "\n";
            for (const Text& line : log.LinesWith({"skip plugin folder"}))
                result += line + "\n";
            return result;
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(run.ended) << "the loader blocked";
    EXPECT_EQ(run.result,
              "Result1\n"
              "tessarin: skip plugin folder Device: " +
                  device +
                  " is not a regular file\n"
                  "tessarin: skip plugin folder Fifo: " +
                  fifo + " is not a regular file\n");
}

TEST_F(PluginLoaderTest, UnloadFreesListedLibrariesAndReloadingDoesNotDoubleTheList) {
    Install("Result1", "Result1");
    Install("NotJson", "NotJson");
    LoadPlugins(state_, host_);
    // The second load has to replace the list; appending would give Result1 twice.
    LoadPlugins(state_, host_);
    ASSERT_EQ(Folders(), std::vector<Text>{"Result1"});
    const Text listed = program_ / "plugins/Result1/Result1.tqr.dll";
    EXPECT_TRUE(IsMapped(listed));

    UnloadPlugins(state_);
    EXPECT_TRUE(state_.Plugins.empty());
    // One unload is enough after two loads. A handle left over from the first load would keep the
    // library mapped here.
    EXPECT_FALSE(IsMapped(listed));
    // A library whose description did not parse stays loaded outside the list.
    EXPECT_TRUE(IsMapped(program_ / "plugins/NotJson/NotJson.tqr.dll"));
}

TEST_F(PluginLoaderTest, NoPluginsFolderGivesAnEmptyList) {
    LoadPlugins(state_, host_);
    EXPECT_TRUE(state_.Plugins.empty());
    EXPECT_FALSE(CheckPluginUpdates(state_, host_));
    EXPECT_EQ(PluginVersionTable(state_), "");
    EXPECT_FALSE(RunPlugin(state_, Text("Result1")));
    // Positions count from 1, but an empty list has no first plugin either.
    EXPECT_FALSE(RunPlugin(state_, std::nullopt, std::nullopt, 1));
    EXPECT_EQ(startUps_, 0);
}

TEST_F(PluginLoaderTest, ListSubfoldersAppendsFoldersOnlyInByteOrder) {
    for (const char* folder : {"b", "B", "a", "plugin two"}) {
        ASSERT_TRUE(CreateFolder(program_ / folder));
    }
    ASSERT_TRUE(WriteFileBytes(program_ / "file", "x"));
    // Links count as what they point to.
    ASSERT_EQ(::symlink((program_ / "a").c_str(), (program_ / "linked").c_str()), 0);
    ASSERT_EQ(::symlink((program_ / "file").c_str(), (program_ / "linked file").c_str()), 0);
    std::vector<Text> names{"kept"};
    // The result is the size of the whole vector, not the number added: "kept" plus five folders
    // gives 6. The plain file and the link to it are left out.
    EXPECT_EQ(ListSubfolders(program_.Path(), names), 6);
    EXPECT_EQ(names, (std::vector<Text>{"kept", "B", "a", "b", "linked", "plugin two"}));
    std::vector<Text> paths;
    // With true, full paths are added. The slash already at the end of the folder's path is not
    // doubled.
    EXPECT_EQ(ListSubfolders(program_.Path() + "/", paths, true), 5);
    EXPECT_EQ(paths.front(), program_.Path() + "/B");
    std::vector<Text> none;
    // A missing folder counts as one without subfolders.
    EXPECT_EQ(ListSubfolders(program_ / "missing", none), 0);
}

TEST_F(PluginLoaderTest, RunPluginIsTrueOnlyWhenMainReturnsOne) {
    for (const char* folder : {"Result0", "Result1", "Result2", "ResultMinus1", "WrongCase"}) {
        Install(folder, folder);
    }
    LoadPlugins(state_, host_);
    ASSERT_EQ(state_.Plugins.size(), 5u);
    struct Case {
        const char* name;
        bool result;
    };
    // False covers two outcomes: main ran and gave something other than 1, or nothing could be
    // run. WrongCase has no "main", "result1" differs in case from the listed name, and "Missing"
    // is not listed.
    for (const Case& c : {Case{"Result0", false}, Case{"Result1", true}, Case{"Result2", false},
                          Case{"ResultMinus1", false}, Case{"WrongCase", false},
                          Case{"result1", false}, Case{"Missing", false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunPlugin(state_, Text(c.name)), c.result);
    }
    // The third argument selects by PID; r1 is Result1's.
    EXPECT_TRUE(RunPlugin(state_, std::nullopt, Text("r1")));
    EXPECT_FALSE(RunPlugin(state_, std::nullopt, Text("r2")));
    // Position 2 is Result1, because the sorted list begins with Result0.
    EXPECT_TRUE(RunPlugin(state_, std::nullopt, std::nullopt, 2));
    // With five plugins, 0 and -1 lie below the range and 6 just above it.
    for (int index : {0, 6, -1})
        EXPECT_FALSE(RunPlugin(state_, std::nullopt, std::nullopt, index));
    // With nothing to select by, no plugin is run, not even the first.
    EXPECT_FALSE(RunPlugin(state_));
}

TEST_F(PluginLoaderTest, TwoPluginsWithOneNameAreBothListedAndTheFirstRuns) {
    // TwinB is installed first, so the result shows that the order of the list decides, not the
    // order of installation.
    Install("TwinB", "TwinB");
    Install("TwinA", "TwinA");
    LoadPlugins(state_, host_);
    ASSERT_EQ(Folders(), (std::vector<Text>{"TwinA", "TwinB"}));
    // TwinA's main returns 1, TwinB's 2.
    EXPECT_TRUE(RunPlugin(state_, Text("Twin")));
    // The PID reaches the second twin, which the shared name cannot.
    EXPECT_FALSE(RunPlugin(state_, std::nullopt, Text("tb")));
    EXPECT_EQ(PluginVersionTable(state_), "Twin: 1.0.0\r\nTwin: 1.0.0\r\n");
}

// The update path against the real repository.
class PluginUpdateTest : public PluginLoaderTest {
  protected:
    // Replaces the base SetUp without calling it. The server has to be running before a deployment
    // is made from it.
    void SetUp() override {
        ASSERT_TRUE(server_.Start());
        UseDeployment(testing::MakeTestDeployment(program_.Path(), server_));
        // The registry maps a plugin's name to one PID, so of the two plugins called Twin only the
        // one with "ta" can match.
        ASSERT_TRUE(server_.PutFile("plugin/PID.json", R"({"Weather":"w1","Twin":"ta"})"));
    }
    // Puts the given object under "plugin" in config.json. It has to be called before the
    // configuration is loaded, and it offers versions only: the library itself must be put on the
    // server separately, or its download ends in 404.
    void Offer(const Text& plugins) {
        ASSERT_TRUE(server_.PutFile("config.json", R"({"update":{"update":"1.0"},"program":{},)"
                                                   R"("plugin":)" +
                                                       plugins + "}"));
    }

    HttpsTestServer server_;
    const Text weatherUrl_ = "plugin/Weather/Weather.tqr.dll";
};

TEST_F(PluginUpdateTest, AnOlderPluginIsDownloadedReloadedAndTheStartUpRunsOnceMore) {
    Install("Weather", "Weather", {}, TEST_OLD_LIBRARIES);
    Install("Result1", "Result1");
    // Weather is installed as 0.7.23 and is offered newer. Result1 is offered at the version it
    // already has, so it must not be requested.
    Offer(R"({"Weather":{"version":"0.7.24"},"Result1":{"version":"1.0.0"}})");
    const Bytes newer = ReadFileBytes(BuiltLibrary("Weather", TEST_NEW_LIBRARIES));
    ASSERT_TRUE(server_.PutFile(weatherUrl_, newer));

    StartUp();

    EXPECT_EQ(startUps_, 2);
    EXPECT_TRUE(state_.RestartDone);
    // The nested run finds 0.7.24 installed, equal to the offer, and does not download again.
    EXPECT_EQ(server_.RequestCount(weatherUrl_), 1);
    EXPECT_EQ(server_.RequestCount("plugin/Result1/Result1.tqr.dll"), 0);
    // The file on disk is now the served one, byte for byte.
    EXPECT_EQ(ReadFileBytes(program_ / "plugins/Weather/Weather.tqr.dll"), newer);
    ASSERT_EQ(Folders(), (std::vector<Text>{"Result1", "Weather"}));
    // The list of the nested run, from the new library's self-description.
    const PluginRecord& weather = state_.Plugins[1];
    EXPECT_EQ(weather.Version, "0.7.24");
    EXPECT_FALSE(weather.UpdateAvailable);
    EXPECT_TRUE(weather.MatchesRegistry);
    EXPECT_TRUE(RunPlugin(state_, Text("Weather")));
}

TEST_F(PluginUpdateTest, ADownloadThatStaysOlderIsFetchedAgainWithoutASecondRestart) {
    Install("Weather", "Weather", {}, TEST_OLD_LIBRARIES);
    Offer(R"({"Weather":{"version":"0.7.24"}})");
    const Bytes older = ReadFileBytes(BuiltLibrary("Weather", TEST_OLD_LIBRARIES));
    // The server offers 0.7.24 but delivers the old library, so the installed version never
    // catches up.
    ASSERT_TRUE(server_.PutFile(weatherUrl_, older));

    StartUp();

    EXPECT_EQ(startUps_, 2);
    // The first run and the nested one each fetch the file, since both find 0.7.23. RestartDone
    // then prevents a third run.
    EXPECT_EQ(server_.RequestCount(weatherUrl_), 2);
    ASSERT_EQ(state_.Plugins.size(), 1u);
    EXPECT_EQ(state_.Plugins[0].Version, "0.7.23");
    EXPECT_TRUE(state_.Plugins[0].UpdateAvailable);
    // The library is loaded again even after the nested run's download.
    EXPECT_NE(state_.Plugins[0].Module, nullptr);
}

TEST_F(PluginUpdateTest, AFailedDownloadKeepsAndReloadsTheOldFile) {
    Install("Weather", "Weather", {}, TEST_OLD_LIBRARIES);
    Offer(R"({"Weather":{"version":"0.7.24"}})");
    // Read before the start-up, so that the later comparison is with the file as it was before any
    // attempt.
    const Bytes older = ReadFileBytes(program_ / "plugins/Weather/Weather.tqr.dll");

    StartUp();

    // The restart takes place even though the download failed.
    EXPECT_EQ(startUps_, 2);
    // No library was put on the server, so both runs get 404.
    EXPECT_EQ(server_.RequestStatuses(weatherUrl_), (std::vector<int>{404, 404}));
    EXPECT_EQ(ReadFileBytes(program_ / "plugins/Weather/Weather.tqr.dll"), older);
    ASSERT_EQ(state_.Plugins.size(), 1u);
    EXPECT_NE(state_.Plugins[0].Module, nullptr);
    EXPECT_TRUE(RunPlugin(state_, Text("Weather")));
}

TEST_F(PluginUpdateTest, AnErrorPageServedAsANewerPluginLeavesTheOldOne) {
    Install("Weather", "Weather", {}, TEST_OLD_LIBRARIES);
    Offer(R"({"Weather":{"version":"0.7.24"}})");
    const Bytes older = ReadFileBytes(program_ / "plugins/Weather/Weather.tqr.dll");
    ASSERT_TRUE(server_.PutFile(weatherUrl_, "<html><body>Not found, sorry</body></html>\n"));
    testing::LogCapture log;

    StartUp();

    EXPECT_EQ(startUps_, 2);
    // Both requests succeed as far as HTTP is concerned, so only a check of the content can turn
    // the page away.
    EXPECT_EQ(server_.RequestStatuses(weatherUrl_), (std::vector<int>{200, 200}));
    EXPECT_EQ(ReadFileBytes(program_ / "plugins/Weather/Weather.tqr.dll"), older);
    // The rejected download must leave no extra file beside the library.
    EXPECT_EQ(ListFolder(program_ / "plugins/Weather", "*", EntryKind::Any),
              std::vector<Text>{"Weather.tqr.dll"});
    ASSERT_EQ(state_.Plugins.size(), 1u);
    // Still listed and still flagged, so the next start tries again.
    EXPECT_TRUE(state_.Plugins[0].UpdateAvailable);
    EXPECT_TRUE(RunPlugin(state_, Text("Weather")));
    // The reason quotes the first 16 characters of the page, and it is logged once by each of the
    // two runs.
    EXPECT_EQ(log.LinesWith({"update plugin Weather from ",
                             "not an ELF file: it begins with "
                             "\"<html><body>Not \""})
                  .size(),
              2u);
}

TEST_F(PluginUpdateTest, EachFailureIsLoggedWithItsReason) {
    Install("Weather", "Weather", {}, TEST_OLD_LIBRARIES);
    ASSERT_TRUE(CreateFolder(program_ / "plugins/Empty"));
    for (const char* broken : {"NoInformation", "NotJson", "NullInformation"})
        Install(broken, broken);
    Offer(R"({"Weather":{"version":"0.7.24"}})");  // and no library on the server
    // Marks the restart as already done, so the load runs once and each reason is logged once.
    state_.RestartDone = true;
    const Text weather = server_.RepositoryUrl() + weatherUrl_;
    {
        // The block ends this capture before the second one below begins.
        testing::LogCapture log;
        LoadRemoteConfig(repository_, deployment_);
        LoadPlugins(state_, host_);
        // The whole log is compared, so an additional line would fail the test as well. The
        // skipped folders come in byte order.
        EXPECT_EQ(log.Lines(),
                  (std::vector<Text>{
                      "tessarin: skip plugin folder Empty: no library file " +
                          (program_ / "plugins/Empty/Empty.tqr.dll"),
                      "tessarin: skip plugin folder NoInformation: its library has no export "
                      "\"information\"",
                      "tessarin: skip plugin folder NotJson: its description does not parse as a "
                      "JSON document",
                      "tessarin: skip plugin folder NullInformation: its \"information\" gives "
                      "no description",
                      "tessarin: update plugin Weather from " + weather + ": HTTP status 404",
                  }));
    }
    // A repository whose certificate this deployment does not trust.
    deployment_.extraCaFile = server_.MakeUnrelatedCa();
    testing::LogCapture log;
    LoadRemoteConfig(repository_, deployment_);
    LoadPlugins(state_, host_);
    // Each of the two files is reported once over both calls, with the certificate as the reason.
    for (const char* file : {"config.json", "plugin/PID.json"}) {
        EXPECT_EQ(log.LinesWith({"tessarin: fetch ", file, ": SSL certificate problem"}).size(), 1u)
            << file;
    }
}

TEST_F(PluginUpdateTest, DownloadPluginUpdateTakesOnlyFlaggedPluginsAsChosen) {
    Install("TwinA", "TwinA");
    Install("TwinB", "TwinB");
    Install("Result1", "Result1");
    // Versions are offered by name, so this one entry makes both twins, at 1.0.0, out of date.
    // Result1 is not offered at all.
    Offer(R"({"Twin":{"version":"2.0.0"}})");
    for (const char* folder : {"TwinA", "TwinB", "Result1"}) {
        ASSERT_TRUE(server_.PutFile(Text("plugin/") + folder + "/" + folder + ".tqr.dll",
                                    ReadFileBytes(BuiltLibrary(folder))));
    }
    LoadRemoteConfig(repository_, deployment_);
    // The empty braces stand for a host without a restart callback.
    LoadPlugins(state_, PluginHost{repository_, deployment_, kit_, {}});
    // Without a restart callback the plugins are freed and nothing else happens.
    EXPECT_TRUE(state_.Plugins.empty());

    // A new state also clears RestartDone. The old list is empty, so no library handle is lost by
    // this.
    state_ = PluginsState{};
    PluginHost noDownload{repository_, deployment_, kit_, {}};
    // With the restart marked as done, the load keeps its list instead of freeing it.
    state_.RestartDone = true;
    LoadPlugins(state_, noDownload);
    // The loads above made downloads of their own; from here on only the explicit calls count.
    server_.ResetCounts();
    ASSERT_EQ(Folders(), (std::vector<Text>{"Result1", "TwinA", "TwinB"}));
    // The registry names "ta" for Twin.
    EXPECT_TRUE(state_.Plugins[1].MatchesRegistry);
    EXPECT_FALSE(state_.Plugins[2].MatchesRegistry);
    // Position 1 is Result1, which has no update, and 4 is past the end of the three plugins.
    // Without a position, one outdated plugin anywhere is enough.
    EXPECT_FALSE(CheckPluginUpdates(state_, host_, 1));
    EXPECT_FALSE(CheckPluginUpdates(state_, host_, 4));
    EXPECT_TRUE(CheckPluginUpdates(state_, host_));
    // Checking alone downloads nothing.
    EXPECT_EQ(server_.RequestCount("plugin/TwinA/TwinA.tqr.dll"), 0);

    // A name selects only the first plugin that bears it, so TwinA is fetched and TwinB is not.
    DownloadPluginUpdate(state_, host_, Text("Twin"));
    EXPECT_EQ(server_.RequestCount("plugin/TwinA/TwinA.tqr.dll"), 1);
    EXPECT_EQ(server_.RequestCount("plugin/TwinB/TwinB.tqr.dll"), 0);
    DownloadPluginUpdate(state_, host_, Text("Result1"));
    // Without a name every flagged plugin is fetched: TwinA for the second time, TwinB for the
    // first. The call for Result1 above requests nothing, as it is not flagged.
    DownloadPluginUpdate(state_, host_);
    EXPECT_EQ(server_.RequestCount("plugin/TwinA/TwinA.tqr.dll"), 2);
    EXPECT_EQ(server_.RequestCount("plugin/TwinB/TwinB.tqr.dll"), 1);
    EXPECT_EQ(server_.RequestCount("plugin/Result1/Result1.tqr.dll"), 0);
    // The records keep their descriptions until the next load.
    EXPECT_EQ(PluginVersionTable(state_), "Result1: 1.0.0\r\nTwin: 1.0.0\r\nTwin: 1.0.0\r\n");
    // After the downloads every plugin has a loaded library again.
    for (const PluginRecord& record : state_.Plugins)
        EXPECT_NE(record.Module, nullptr);
    // Downloading by direct call does not trigger the restart, although host_ has a callback.
    EXPECT_EQ(startUps_, 0);
}

}  // namespace
}  // namespace tessarin
