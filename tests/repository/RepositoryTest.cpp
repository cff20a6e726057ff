/*
 * Tests the start-up's repository steps against a local HTTPS server and a temporary program
 * folder. The deployment names both; InitRepositoryPaths turns it into the paths and addresses in
 * the state, LoadRemoteConfig fetches config.json into the state's sections, and
 * PrepareFoldersAndUpdater compares versions and downloads update.exe, so the three have to run in
 * that order. Results are checked from outside as well: by the server's request counts, the files
 * on disk and the captured log lines. Other tests call RecordProgramVersion, LaunchUpdater,
 * DownloadFile and FetchText directly, and a small plain HTTP server supplies responses that break
 * off or stall.
 */
#include "repository/Repository.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/Settings.h"
#include "repository/Download.h"
#include "tests/support/HttpsServer.h"
#include "tests/support/LogCapture.h"

namespace tessarin {
namespace {

using testing::HttpsTestServer;
using testing::TempFolder;

// The two raw literals join into one JSON document; the first ends in the comma that separates
// "program" from "plugin".
const Text kConfig = R"({"update":{"update":"0.3"},"program":{"notes":"x"},)"
                     R"("plugin":{"Hello":{"version":"1.2"}}})";

// GoogleTest builds a new fixture for each test, so server files, request counts and state_ carry
// over only between the cases of a loop inside one test.
class RepositoryTest : public ::testing::Test {
  protected:
    // The server has to run before MakeTestDeployment takes its details. An ASSERT that fails here
    // also keeps the test's body from running.
    void SetUp() override {
        ASSERT_TRUE(server_.Start());
        ASSERT_TRUE(server_.PutFile("config.json", kConfig));
        ASSERT_TRUE(server_.PutFile("update.exe", "#!/bin/sh\nexit 0\n"));
        deployment_ = testing::MakeTestDeployment(program_.Path(), server_);
    }

    // Steps 1 to 3 of the start-up.
    UpdaterOutcome Prepare() {
        // Reads deployment_ anew on each call, so a case can change its folder, address or CA file
        // first and the state follows.
        InitRepositoryPaths(state_, deployment_);
        LoadRemoteConfig(state_, deployment_);
        return PrepareFoldersAndUpdater(state_, deployment_);
    }

    // An installed updater and, when given, its version in the settings.
    static void Install(const TempFolder& program, const Text& updater, const Text& version) {
        // A failed ASSERT returns from this helper only; the test that called it goes on, with the
        // failure recorded.
        ASSERT_TRUE(CreateFolder(program / "config"));
        ASSERT_TRUE(WriteFileBytes(program / "update.exe", updater));
        if (!version.empty()) {
            ASSERT_TRUE(
                WriteIniValue(program / "config/settings.ini", "version", "update", version));
        }
    }

    HttpsTestServer server_;
    TempFolder program_;
    Deployment deployment_;
    RepositoryState state_;
};

TEST_F(RepositoryTest, PathsComeFromTheDeployment) {
    InitRepositoryPaths(state_, deployment_);
    EXPECT_EQ(state_.ProgramFolder, program_.Path());
    EXPECT_EQ(state_.RepositoryBaseUrl, server_.RepositoryUrl());
    EXPECT_EQ(state_.ConfigUrl, server_.RepositoryUrl() + "config.json");
    deployment_.repositoryUrl.pop_back();  // without its closing "/"
    // The same state is initialised a second time, and the "/" has to be put back: joined as it
    // stands, the address would run straight into "config.json".
    InitRepositoryPaths(state_, deployment_);
    EXPECT_EQ(state_.ConfigUrl, server_.RepositoryUrl() + "config.json");
}

TEST_F(RepositoryTest, RemoteConfigFillsTheThreeSections) {
    InitRepositoryPaths(state_, deployment_);
    LoadRemoteConfig(state_, deployment_);
    EXPECT_EQ(state_.UpdateSection.GetText("update"), "0.3");
    EXPECT_EQ(state_.ProgramSection.GetText("notes"), "x");
    EXPECT_EQ(state_.PluginSection.GetText("Hello.version"), "1.2");
    EXPECT_EQ(state_.RemoteConfig.GetText("plugin.Hello.version"), "1.2");

    // Bad JSON, a missing file and a missing member all read as empty texts; each run replaces
    // what the one before it parsed. The first two are logged with their reason.
    struct Case {
        const char* name;
        Text body;  // empty: no file
        std::vector<Text> log;
    } cases[] = {
        {"not JSON",
         "{\"update\": ",
         {"tessarin: read " + state_.ConfigUrl + ": does not parse as a JSON document"}},
        {"missing", "", {"tessarin: fetch " + state_.ConfigUrl + ": HTTP status 404"}},
        {"no members", "{}", {}},
    };
    for (const Case& c : cases) {
        // An empty body stands for "remove the file", so a config.json of zero bytes is not among
        // these cases.
        ASSERT_TRUE(c.body.empty() ? server_.RemoveFile("config.json")
                                   : server_.PutFile("config.json", c.body));
        testing::LogCapture log;
        LoadRemoteConfig(state_, deployment_);
        // The first case starts from the sections filled above ("0.3", "1.2", "x"), so empty texts
        // here prove that a failed load clears them instead of keeping old values.
        EXPECT_EQ(state_.UpdateSection.GetText("update"), "") << c.name;
        EXPECT_EQ(state_.PluginSection.GetText("Hello.version"), "") << c.name;
        EXPECT_EQ(state_.ProgramSection.GetText("notes"), "") << c.name;
        // The whole list is compared, so an extra line fails too; the case "no members" expects no
        // line at all.
        EXPECT_EQ(log.Lines(), c.log) << c.name;
    }
}

TEST_F(RepositoryTest, FirstStartInAnEmptyFolder) {
    UpdaterOutcome outcome = Prepare();
    EXPECT_TRUE(PathExists(program_ / "config", EntryKind::Folder));
    EXPECT_TRUE(PathExists(program_ / "plugins", EntryKind::Folder));
    EXPECT_TRUE(outcome.needed);
    EXPECT_EQ(outcome.attempts, 1);
    EXPECT_TRUE(outcome.downloaded);
    EXPECT_EQ(ReadFileBytes(program_ / "update.exe"), "#!/bin/sh\nexit 0\n");
    // The server hands out plain bytes without a file mode, so the execute bit can only come from
    // the code that stores the download.
    struct stat info {};
    ASSERT_EQ(stat((program_ / "update.exe").c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IXUSR, 0u) << "a downloaded updater can be started";
    EXPECT_EQ(server_.RequestCount("config.json"), 1);
    EXPECT_EQ(server_.RequestCount("update.exe"), 1);
}

TEST_F(RepositoryTest, TheUpdaterIsDownloadedWhenMissingOrOlder) {
    // The pair "0.9" and "0.10" shows that versions compare part by part as numbers: 10 is greater
    // than 9, so 0.10 is newer. Compared as text or as decimal fractions, 0.10 would come first
    // and both cases would turn out the wrong way. A missing updater is fetched whatever the
    // versions say, even when nothing is offered.
    struct Case {
        const char* name;
        bool present;
        Text installed;  // "version"/"update" of the settings; empty: absent
        Text offered;    // "update"/"update" of config.json; empty: absent
        bool download;
    } cases[] = {
        {"missing, no version", false, "", "0.3", true},
        {"missing, same version", false, "0.3", "0.3", true},
        {"missing, nothing offered", false, "0.3", "", true},
        {"older", true, "0.2", "0.3", true},
        {"older by a longer part", true, "0.9", "0.10", true},
        {"no installed version", true, "", "0.3", true},
        {"equal", true, "0.3", "0.3", false},
        {"newer", true, "0.10", "0.9", false},
        {"nothing offered", true, "0.2", "", false},
    };
    for (const Case& c : cases) {
        TempFolder program;
        // Each case gets its own empty folder; Prepare passes it on to the state through
        // deployment_, and the fixture's program_ stays unused here.
        deployment_.programFolder = program.Path();
        if (c.present) {
            Install(program, "old", c.installed);
        } else if (!c.installed.empty()) {
            // Settings that name a version although no updater exists: the recorded version alone
            // must not suppress the download.
            ASSERT_TRUE(CreateFolder(program / "config"));
            ASSERT_TRUE(
                WriteIniValue(program / "config/settings.ini", "version", "update", c.installed));
        }
        ASSERT_TRUE(server_.PutFile(
            "config.json",
            c.offered.empty() ? Text("{}") : "{\"update\":{\"update\":\"" + c.offered + "\"}}"));
        // The counts add up over the whole test; without the reset, the second downloading case
        // would read 2 instead of 1.
        server_.ResetCounts();
        UpdaterOutcome outcome = Prepare();
        EXPECT_EQ(outcome.needed, c.download) << c.name;
        EXPECT_EQ(server_.RequestCount("update.exe"), c.download ? 1 : 0) << c.name;
        // "old" is what Install wrote. The cases without a download all have an updater present,
        // so there is a file to read in each of them.
        EXPECT_EQ(ReadFileBytes(program / "update.exe"), c.download ? "#!/bin/sh\nexit 0\n" : "old")
            << c.name;
    }
}

TEST_F(RepositoryTest, FiveAttemptsAndTheOldFileStaysWhole) {
    struct Case {
        const char* name;
        bool emptyBody;  // else the file is missing on the server (404)
        bool present;
    } cases[] = {
        {"404, none installed", false, false},
        {"404, an older one installed", false, true},
        {"empty body, an older one installed", true, true},
        {"empty body, none installed", true, false},
    };
    for (const Case& c : cases) {
        TempFolder program;
        deployment_.programFolder = program.Path();
        // Version 0.1 is below the 0.3 that config.json still offers, so the download is needed
        // with an old updater as well as without one.
        if (c.present)
            Install(program, "old updater", "0.1");
        // The second 404 case removes a file the first has already removed, so RemoveFile has to
        // report success for an absent file.
        ASSERT_TRUE(c.emptyBody ? server_.PutFile("update.exe", "")
                                : server_.RemoveFile("update.exe"));
        server_.ResetCounts();
        testing::LogCapture log;
        UpdaterOutcome outcome = Prepare();
        EXPECT_TRUE(outcome.needed) << c.name;
        EXPECT_EQ(outcome.attempts, 5) << c.name;
        EXPECT_EQ(log.LinesWith({"download", "update.exe (attempt ",
                                 c.emptyBody ? "the body is empty" : "HTTP status 404"})
                      .size(),
                  5u)
            << c.name;
        EXPECT_FALSE(outcome.downloaded) << c.name;
        // An empty body arrives with status 200 and still counts as a failed attempt, so success
        // cannot be judged by the status alone.
        EXPECT_EQ(server_.RequestStatuses("update.exe"),
                  std::vector<int>(5, c.emptyBody ? 200 : 404))
            << c.name;
        if (c.present) {
            EXPECT_EQ(ReadFileBytes(program / "update.exe"), "old updater") << c.name;
        } else {
            EXPECT_FALSE(PathExists(program / "update.exe")) << c.name;
        }
        // Both folders are expected although every download failed. The comparison is by position,
        // so the names stand in the order ListFolder gives them.
        std::vector<Text> expected = {"config", "plugins"};
        if (c.present)
            expected.push_back("update.exe");
        EXPECT_EQ(ListFolder(program.Path(), "*", EntryKind::Any), expected)
            << c.name << ": nothing half-written is left";
    }
}

TEST_F(RepositoryTest, WithoutTheRepository) {
    struct Case {
        const char* name;
        bool present;
    } cases[] = {{"updater present", true}, {"updater missing", false}};
    for (const Case& c : cases) {
        TempFolder program;
        Deployment offline = testing::MakeOfflineDeployment(program.Path());
        if (c.present)
            Install(program, "old updater", "0.1");
        // Calls the three steps itself because Prepare would use deployment_, which points at the
        // running server.
        InitRepositoryPaths(state_, offline);
        LoadRemoteConfig(state_, offline);
        EXPECT_EQ(state_.UpdateSection.GetText("update"), "") << c.name;
        UpdaterOutcome outcome = PrepareFoldersAndUpdater(state_, offline);
        // With no config.json nothing is offered, so a present updater is left alone without an
        // attempt; a missing one is tried five times all the same.
        EXPECT_EQ(outcome.attempts, c.present ? 0 : 5) << c.name;
        EXPECT_EQ(ReadFileBytes(program / "update.exe"), c.present ? "old updater" : "") << c.name;
        // A missing file and an empty one both read as "" above; this line tells them apart.
        EXPECT_EQ(PathExists(program / "update.exe"), c.present) << c.name;
        EXPECT_TRUE(PathExists(program / "config", EntryKind::Folder)) << c.name;
        EXPECT_TRUE(PathExists(program / "plugins", EntryKind::Folder)) << c.name;
    }
}

// In each case the server is up and only the TLS check can fail: the CA does not match the
// certificate, or the address uses a name the certificate lacks.
TEST_F(RepositoryTest, AServerThatCannotBeTrustedCountsAsNoServer) {
    struct Case {
        const char* name;
        Text caFile;
        Text repositoryUrl;
    } cases[] = {
        {"unrelated CA", server_.MakeUnrelatedCa(), server_.RepositoryUrl()},
        {"no extra CA", "", server_.RepositoryUrl()},
        {"host name not in the certificate", server_.CaFile(),
         "https://localhost:" + std::to_string(server_.Port()) + HttpsTestServer::kRepositoryPath},
    };
    for (const Case& c : cases) {
        TempFolder program;
        deployment_.programFolder = program.Path();
        deployment_.extraCaFile = c.caFile;
        deployment_.repositoryUrl = c.repositoryUrl;
        server_.ResetCounts();
        UpdaterOutcome outcome = Prepare();
        EXPECT_EQ(state_.UpdateSection.GetText("update"), "") << c.name;
        EXPECT_EQ(outcome.attempts, 5) << c.name;
        EXPECT_FALSE(PathExists(program / "update.exe")) << c.name;
        // The handshake fails before an HTTP request is sent, so the server counts none although
        // five attempts were made.
        EXPECT_EQ(server_.RequestCount("update.exe"), 0) << c.name << ": no request was made";
    }
}

TEST_F(RepositoryTest, ExistingFoldersAreLeftAsTheyAre) {
    // The installed version equals the offered 0.3, so Prepare has nothing to download and any
    // change in the config folder would come from the folder step.
    Install(program_, "old updater", "0.3");
    ASSERT_TRUE(WriteFileBytes(program_ / "config/temp", "remembered"));
    Prepare();
    EXPECT_EQ(ReadFileBytes(program_ / "config/temp"), "remembered");
    EXPECT_EQ(ListFolder(program_ / "config", "*", EntryKind::Any),
              (std::vector<Text>{"settings.ini", "temp"}));
}

TEST_F(RepositoryTest, AVersionThatCannotBeRecordedIsLoggedWithItsReason) {
    // No config folder: the settings file cannot be written.
    testing::LogCapture log;
    EXPECT_FALSE(RecordProgramVersion(deployment_));
    EXPECT_EQ(log.Lines(), std::vector<Text>{"tessarin: record the program's version: create a "
                                             "temporary file beside " +
                                             (program_ / "config/settings.ini") +
                                             ": No such file or directory"});
}

TEST_F(RepositoryTest, TheVersionIsRecordedOnEveryRunAndKeepsTheOtherSettings) {
    ASSERT_TRUE(CreateFolder(program_ / "config"));
    const Text settings = program_ / "config/settings.ini";
    // Only main=0.7.1 may change. The full file is compared after each run, so a reordered
    // section, a lost key or a second "main" line on the repeat would show.
    ASSERT_TRUE(WriteFileBytes(settings,
                               "[version]\nupdate=0.3\nmain=0.7.1\n[page_login]\n"
                               "login.remember=true\n"));
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(RecordProgramVersion(deployment_));
        EXPECT_EQ(ReadFileBytes(settings),
                  "[version]\nupdate=0.3\nmain=0.7.23\n[page_login]\nlogin.remember=true\n");
    }
    EXPECT_EQ(ReadSetting(deployment_, kSettingsFile, "version", "main"), "0.7.23");
    EXPECT_EQ(ReadSetting(deployment_, kSettingsFile, "page_login", "login.remember"), "true");
    // An absent key and an absent file both read as an empty text, not as an error.
    EXPECT_EQ(ReadSetting(deployment_, kSettingsFile, "page_login", "absent"), "");
    EXPECT_EQ(ReadSetting(deployment_, "/config/absent.ini", "version", "main"), "");
    EXPECT_TRUE(WriteSetting(deployment_, kSettingsFile, "page_login", "login.remember", "false"));
    EXPECT_EQ(ReadIniValue(settings, "page_login", "login.remember"), "false");
}

TEST_F(RepositoryTest, TheUpdaterIsStartedByItsFullPath) {
    ASSERT_TRUE(CreateFolder(program_ / "config"));
    // The script writes the path it was started by and its argument count to launched.tmp and then
    // renames it. The wait below therefore never finds "launched" half written.
    ASSERT_TRUE(
        WriteFileBytes(program_ / "update.exe",
                       "#!/bin/sh\necho \"$0 $#\" > \"$(dirname \"$0\")/launched.tmp\"\n"
                       "mv \"$(dirname \"$0\")/launched.tmp\" \"$(dirname \"$0\")/launched\"\n"));
    ASSERT_TRUE(SetExecutable(program_ / "update.exe"));
    InitRepositoryPaths(state_, deployment_);
    EXPECT_TRUE(LaunchUpdater(state_));
    // The updater is a process of its own, so its file may appear after LaunchUpdater has
    // returned. The steady clock keeps the ten-second limit independent of changes to the system
    // time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!PathExists(program_ / "launched") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The " 0\n" is part of the joined name: the expected text is the full path, a space, the
    // count of 0 arguments and a line break.
    EXPECT_EQ(ReadFileBytes(program_ / "launched"), program_ / "update.exe 0\n");
    ASSERT_TRUE(RemoveFile(program_ / "update.exe"));
    EXPECT_FALSE(LaunchUpdater(state_));
}

TEST_F(RepositoryTest, DownloadFileWritesOnlyAGoodBody) {
    const Text path = program_ / "file.bin";
    ASSERT_TRUE(WriteFileBytes(path, "old"));
    // The explicit length 5 is needed because the body starts with a zero byte; taken as a C
    // string it would be empty.
    ASSERT_TRUE(server_.PutFile("good.bin", Bytes("\0\x01new", 5)));
    ASSERT_TRUE(server_.PutFile("empty.bin", ""));
    HttpOptions options = HttpOptionsFor(deployment_, HttpPurpose::Download);
    auto refuse = [](const Text&) { return Outcome::Failed("not what it claims"); };
    struct Case {
        const char* name;
        Text address;
        DownloadCheck check;
        // An empty check means none is made. "onnect" leaves out the first letter so that the
        // reason may begin with a capital or not.
        const char* reason;  // a part of it
    } failures[] = {
        {"404", server_.RepositoryUrl() + "missing.bin", {}, "HTTP status 404"},
        {"empty body", server_.RepositoryUrl() + "empty.bin", {}, "the body is empty"},
        {"no server", testing::MakeOfflineDeployment("").repositoryUrl + "good.bin", {}, "onnect"},
        {"refused by the check", server_.RepositoryUrl() + "good.bin", refuse,
         "not what it claims"},
    };
    for (const Case& c : failures) {
        Outcome downloaded = DownloadFile(path, c.address, options, c.check);
        EXPECT_FALSE(downloaded) << c.name;
        EXPECT_THAT(downloaded.Reason(), ::testing::HasSubstr(c.reason)) << c.name;
        EXPECT_EQ(ReadFileBytes(path), "old") << c.name;
    }
    // The check sees the new bytes before they replace the old ones.
    Bytes checked;
    // The check is handed the path of a temporary file. While it runs, the target must still hold
    // "old"; only its success lets the new bytes take over.
    EXPECT_TRUE(DownloadFile(path, server_.RepositoryUrl() + "good.bin", options,
                             [&checked, &path](const Text& temporary) {
                                 checked = ReadFileBytes(temporary);
                                 EXPECT_EQ(ReadFileBytes(path), "old");
                                 return Outcome();
                             }));
    EXPECT_EQ(checked, Bytes("\0\x01new", 5));
    EXPECT_EQ(ReadFileBytes(path), Bytes("\0\x01new", 5));
    // DownloadFile does not create the folder of its target; the caller has to.
    Outcome missingFolder =
        DownloadFile(program_ / "missing/file.bin", server_.RepositoryUrl() + "good.bin", options);
    EXPECT_THAT(missingFolder.Reason(), ::testing::HasSubstr("No such file or directory"));
    // After failures, a refusal and a success, one file remains, so no path through DownloadFile
    // leaves its temporary file behind.
    EXPECT_EQ(ListFolder(program_.Path(), "*", EntryKind::Any), (std::vector<Text>{"file.bin"}));
}

// A plain HTTP server on 127.0.0.1 that answers one request with a response announcing 100 bytes
// and either sends 7 and closes the connection, or (stall) sends none and keeps it open.
class BrokenServer {
  public:
    explicit BrokenServer(bool stall) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0, so the system picks a free one; getsockname then reads back which, for
        // Url.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Listening starts before the constructor returns, so a client that connects before the
        // thread reaches accept waits in the queue instead of being refused.
        listen(listener_, 1);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, since it reads listener_. It holds a pointer to this object, which must
        // therefore outlive it; the destructor's join sees to that.
        thread_ = std::thread([this, stall] {
            int connection = accept(listener_, nullptr, nullptr);
            // Reached without a client when the destructor shuts the listener down.
            if (connection < 0)
                return;
            char request[4096];
            // The request is taken in before the connection closes: closing with unread bytes can
            // make TCP send a reset, and the client would then report that instead of a short
            // body.
            [[maybe_unused]] ssize_t n = recv(connection, request, sizeof request, 0);
            Text response = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
            // 7 of the 100 announced bytes are sent, so the client is still owed 93 when the
            // connection closes.
            if (!stall)
                response += "partial";
            [[maybe_unused]] ssize_t sent = send(connection, response.data(), response.size(), 0);
            // Stalled: the connection stays open until the client gives up.
            if (stall) [[maybe_unused]]
                ssize_t end = recv(connection, request, sizeof request, 0);
            close(connection);
        });
    }
    ~BrokenServer() {
        // The order matters: shutdown wakes a thread still waiting in accept, join waits until it
        // has finished with the listener, and only then is the descriptor closed. In the stalled
        // case join also waits for the client to close its side.
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    Text Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/update.exe"; }

  private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST_F(RepositoryTest, AnInterruptedDownloadLeavesTheOldFileWhole) {
    const Text path = program_ / "update.exe";
    ASSERT_TRUE(WriteFileBytes(path, "old updater"));
    HttpOptions options;
    // One second keeps the stalled case short; the server would otherwise hold the connection open
    // for as long as the client waits.
    options.stallTimeoutSeconds = 1;
    for (bool stall : {false, true}) {
        // A new server for each pass, as one answers a single request.
        BrokenServer server(stall);
        Outcome downloaded = DownloadFile(path, server.Url(), options);
        EXPECT_FALSE(downloaded) << (stall ? "stalled" : "cut off");
        EXPECT_THAT(downloaded.Reason(), ::testing::HasSubstr(stall ? "too slow" : "remaining"));
        EXPECT_EQ(ReadFileBytes(path), "old updater");
    }
    EXPECT_EQ(ListFolder(program_.Path(), "*", EntryKind::Any), (std::vector<Text>{"update.exe"}));
}

TEST_F(RepositoryTest, FetchTextDecodesUtf8OnlyWithFlagOne) {
    // Seven bytes: the three of a UTF-8 byte order mark, one character of three bytes, and FF,
    // which is never valid in UTF-8. With flag 1 the mark is dropped and FF becomes the
    // replacement character EF BF BD, giving six bytes; with flag 0 all seven come back unchanged.
    const Bytes body = "\xEF\xBB\xBF\xE7\x99\xBB\xFF";
    ASSERT_TRUE(server_.PutFile("text.json", body));
    HttpOptions options = HttpOptionsFor(deployment_, HttpPurpose::RepositoryText);
    EXPECT_EQ(*FetchText(server_.RepositoryUrl() + "text.json", 1, options),
              "\xE7\x99\xBB\xEF\xBF\xBD");
    EXPECT_EQ(*FetchText(server_.RepositoryUrl() + "text.json", 0, options), body);
    Result<Text> missing = FetchText(server_.RepositoryUrl() + "missing.json", 1, options);
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.Reason(), "HTTP status 404");
}

}  // namespace
}  // namespace tessarin
