// The repository as an attacker would run it: bodies without end, bombs, trickles and pages that
// are not what they claim. Each case ends, says why, keeps the old file and stays within its bound.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ExecutableFile.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/TextConvert.h"
#include "repository/Download.h"
#include "repository/Repository.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HostileServer.h"
#include "tests/support/HttpsServer.h"
#include "tests/support/LogCapture.h"

namespace tessarin {
namespace {

using ::testing::HasSubstr;
using testing::HostileHttpServer;
using testing::HttpsTestServer;

constexpr std::uint64_t kMiB = 1 << 20;
// What work that stops at a text's cap may hold above its start: the 4 MiB body and the
// client's buffers, far below what the servers here offer.
constexpr std::int64_t kMemoryBound = 32 * kMiB;
constexpr auto kChildTime = std::chrono::seconds(120);
const Text kOldUpdater = "#!/bin/sh\n# the old updater\n";

Text Joined(const std::vector<Text>& lines) {
    Text text;
    for (const Text& line : lines)
        text += line + "\n";
    return text;
}

class HostileRepositoryTest : public ::testing::Test {
  protected:
    void Start(const Text& serverConfig = {}) {
        ASSERT_TRUE(server_.Start(serverConfig));
        deployment_ = testing::MakeTestDeployment(program_.Path(), server_);
        InitRepositoryPaths(state_, deployment_);
    }
    static Text OnServer(const Text& file) { return HttpsTestServer::kRepositoryPath + file; }
    // An updater at version 0.1 in the program folder, older than the one offered.
    void InstallOldUpdater() {
        ASSERT_TRUE(CreateFolder(program_ / "config"));
        ASSERT_TRUE(WriteFileBytes(program_ / "update.exe", kOldUpdater));
        ASSERT_TRUE(WriteIniValue(program_ / "config/settings.ini", "version", "update", "0.1"));
        ASSERT_TRUE(server_.PutFile("config.json", R"({"update":{"update":"0.3"}})"));
    }
    // Runs the start-up's first steps in a child; what PrepareFoldersAndUpdater did, then the
    // lines it logged.
    testing::ChildRun PrepareInChild() {
        return testing::RunInChild(
            [this] {
                testing::LogCapture log;
                LoadRemoteConfig(state_, deployment_);
                UpdaterOutcome outcome = PrepareFoldersAndUpdater(state_, deployment_);
                return ConvertToText(outcome.attempts) +
                       (outcome.downloaded ? " written\n" : "\n") + Joined(log.Lines());
            },
            kChildTime);
    }
    // Runs LoadRemoteConfig in a child: it ends, logs the cap as its one failure and holds
    // little memory meanwhile.
    void ExpectConfigJsonStoppedAtTheTextCap() {
        testing::ChildRun run = testing::RunInChild(
            [this] {
                testing::LogCapture log;
                LoadRemoteConfig(state_, deployment_);
                return Joined(log.Lines());
            },
            kChildTime);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.result, "tessarin: fetch " + state_.ConfigUrl +
                                  ": the body passed the limit of 4194304 bytes\n");
        EXPECT_GE(run.peakGrowthBytes, 0);
        EXPECT_LT(run.peakGrowthBytes, kMemoryBound);
    }
    void ExpectTheOldUpdaterAlone() {
        EXPECT_EQ(ReadFileBytes(program_ / "update.exe"), kOldUpdater);
        EXPECT_EQ(ListFolder(program_.Path(), "*", EntryKind::Any),
                  (std::vector<Text>{"config", "plugins", "update.exe"}))
            << "no temporary file is left";
    }

    HttpsTestServer server_;
    testing::TempFolder program_;
    Deployment deployment_;
    RepositoryState state_;
};

TEST_F(HostileRepositoryTest, AnEndlessConfigJsonStopsAtTheTextCap) {
    HostileHttpServer hostile(HostileHttpServer::Body::Endless);
    ASSERT_GT(hostile.Port(), 0);
    Start(hostile.Location(OnServer("config.json")));
    ExpectConfigJsonStoppedAtTheTextCap();
    EXPECT_EQ(hostile.Requests(), 1);
}

TEST_F(HostileRepositoryTest, AGzipBombStopsAtTheTextCapNotAtItsCompressedSize) {
    const Bytes bomb = testing::GzipOfZeros(256 * kMiB);
    // Its compressed bytes lie far below the cap; only their decoded size passes it.
    ASSERT_GT(bomb.size(), 0u);
    ASSERT_LT(bomb.size(), kMiB);
    Start("location = " + OnServer("config.json") + " { add_header Content-Encoding gzip; }\n");
    ASSERT_TRUE(server_.PutFile("config.json", bomb));
    ExpectConfigJsonStoppedAtTheTextCap();
}

TEST_F(HostileRepositoryTest, ATricklingConfigJsonEndsAtTheLimitOnTheWholeRequest) {
    HostileHttpServer hostile(HostileHttpServer::Body::Trickle);
    ASSERT_GT(hostile.Port(), 0);
    Start(hostile.Location(OnServer("config.json")));
    // Two bytes a second never trip the stall limit; the limit on the whole request ends it. The
    // start-up's is a minute; this test's is two seconds.
    HttpOptions options = HttpOptionsFor(deployment_, HttpPurpose::RepositoryText);
    ASSERT_EQ(options.totalTimeoutSeconds, 60);
    ASSERT_GT(options.stallTimeoutSeconds, 2);
    options.totalTimeoutSeconds = 2;
    ASSERT_TRUE(state_.RemoteConfig.Parse(R"({"update":{"update":"9"}})"));
    testing::LogCapture log;
    EXPECT_FALSE(FetchDocument(state_.RemoteConfig, state_.ConfigUrl, options));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_THAT(log.Lines()[0], HasSubstr("fetch " + state_.ConfigUrl + ": "));
    EXPECT_THAT(log.Lines()[0], HasSubstr("timed out after"));
    EXPECT_EQ(state_.RemoteConfig.GetText("update.update"), "") << "nothing of the last run stays";
}

TEST_F(HostileRepositoryTest, AnUpdaterAnnouncedAt2GBFailsBeforeItsFirstByte) {
    HostileHttpServer hostile(HostileHttpServer::Body::Announced, std::uint64_t{2} << 30);
    ASSERT_GT(hostile.Port(), 0);
    Start(hostile.Location(OnServer("update.exe")));
    InstallOldUpdater();
    testing::ChildRun run = PrepareInChild();
    ASSERT_TRUE(run.ended);
    const std::vector<Text> lines = SplitText(run.result, "\n");
    ASSERT_EQ(lines.size(), 7u) << run.result;  // the last one empty, after the last line break
    EXPECT_EQ(lines[0], "5");
    for (int attempt = 1; attempt <= 5; ++attempt) {
        EXPECT_EQ(lines[attempt], "tessarin: download " + state_.RepositoryBaseUrl +
                                      "update.exe (attempt " + ConvertToText(attempt) +
                                      " of 5): the body's announced 2147483648 bytes pass the "
                                      "limit of 268435456 bytes");
    }
    EXPECT_GE(run.peakGrowthBytes, 0);
    EXPECT_LT(run.peakGrowthBytes, kMemoryBound);
    EXPECT_EQ(hostile.Requests(), 5);
    ExpectTheOldUpdaterAlone();
}

TEST_F(HostileRepositoryTest, AnEndlessDownloadGoesToDiskAndStopsAtTheCap) {
    HostileHttpServer hostile(HostileHttpServer::Body::Endless);
    ASSERT_GT(hostile.Port(), 0);
    Start(hostile.Location(OnServer("update.exe")));
    InstallOldUpdater();
    ASSERT_TRUE(CreateFolder(program_ / "plugins"));
    // The cap of a download, smaller than the start-up's 256 MiB to keep the test cheap.
    HttpOptions options = HttpOptionsFor(deployment_, HttpPurpose::Download);
    options.maxBodyBytes = 64 * kMiB;
    const Text updater = program_ / "update.exe";
    testing::ChildRun run = testing::RunInChild(
        [&] {
            return DownloadFile(updater, state_.RepositoryBaseUrl + "update.exe", options,
                                CheckProgram)
                .Reason();
        },
        kChildTime);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.result, "the body passed the limit of 67108864 bytes");
    // The body went to the file, not into memory.
    EXPECT_GE(run.peakGrowthBytes, 0);
    EXPECT_LT(run.peakGrowthBytes, 16 * kMiB);
    ExpectTheOldUpdaterAlone();
}

TEST_F(HostileRepositoryTest, OnlyAProgramReplacesTheUpdater) {
    Start();
    struct Case {
        const char* name;
        Bytes body;
        const char* reason;  // empty: it replaces the old updater
    } cases[] = {
        {"an error page with status 200",
         "<!DOCTYPE html>\n<html><body>Rate limit exceeded</body></html>\n",
         // The log writes the line break as \x0a.
         "not an ELF file: it begins with \"<!DOCTYPE html>\\x0a\""},
        {"the local demo's updater", ReadFileBytes(DEMO_UPDATER), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.body.empty());
        InstallOldUpdater();
        ASSERT_TRUE(server_.PutFile("update.exe", c.body));
        server_.ResetCounts();
        testing::LogCapture log;
        LoadRemoteConfig(state_, deployment_);
        UpdaterOutcome outcome = PrepareFoldersAndUpdater(state_, deployment_);
        if (*c.reason == '\0') {
            EXPECT_TRUE(outcome.downloaded);
            EXPECT_EQ(outcome.attempts, 1);
            EXPECT_EQ(ReadFileBytes(program_ / "update.exe"), c.body);
            EXPECT_TRUE(CheckProgram(program_ / "update.exe"));
            EXPECT_EQ(log.Lines(), std::vector<Text>{});
        } else {
            EXPECT_FALSE(outcome.downloaded);
            EXPECT_EQ(server_.RequestStatuses("update.exe"), std::vector<int>(5, 200));
            EXPECT_EQ(log.LinesWith({"update.exe (attempt ", c.reason}).size(), 5u)
                << Joined(log.Lines());
            ExpectTheOldUpdaterAlone();
        }
    }
}

}  // namespace
}  // namespace tessarin
