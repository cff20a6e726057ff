/*
 * Exercises PluginKit from both sides: the files and programs in a plugin's folder, and the JSON
 * messages sent to a host over a local socket. SetInformation stores the description in class
 * data, and its PluginName decides both the folder under plugins and the "$plugin" member of
 * messages. ConnectHost stores the plugin's component in HostConnection, which SendToHost then
 * uses. Since this state outlives a kit object, the fixture resets it before each test.
 */
#include "kit/PluginKit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include "platform/Files.h"
#include "platform/ProgramFolder.h"
#include "tests/support/HttpsServer.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TempFolder.h"

namespace tessarin {
namespace {

using testing::WaitUntil;

const PluginInfo kInfo{"Kit Test", "Tests the kit", "g++", "1.2.3", "pid-1"};

class PluginKitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::TestApplication();
        // KitInfo and HostConnection are static, so values from an earlier test in the same
        // process would still be there.
        PluginKit::KitInfo = {};
        PluginKit::HostConnection = nullptr;
    }
    // A plugin folder of its own under the test program's folder (the kit's program folder).
    Text MakePluginFolder(const Text& name) {
        PluginInfo info = kInfo;
        // The process id keeps test programs that run at the same time out of each other's
        // folders.
        info.PluginName = name + " " + std::to_string(::getpid());
        // Also sets KitInfo, which makes later ReadConfig, WriteConfig and RunFile calls work in
        // this folder.
        EXPECT_NE(kit_.SetInformation(info), "");
        folder_ = ExecutableFolder() + "/plugins/" + info.PluginName;
        EXPECT_TRUE(CreateFolder(folder_));
        return folder_;
    }
    void TearDown() override {
        // The path is empty in tests that made no folder, and then there is nothing to remove.
        if (!folder_.empty())
            testing::RemoveTree(folder_);
    }

    PluginKit kit_;
    // Holds a single path for TearDown to remove, so a test calls MakePluginFolder at most once.
    Text folder_;
};

TEST_F(PluginKitTest, SetInformationWritesTheFiveMembersInOrder) {
    EXPECT_EQ(kit_.SetInformation(kInfo),
              R"({"PluginName":"Kit Test","Describe":"Tests the kit","Compiler":"g++",)"
              R"("Version":"1.2.3","PID":"pid-1"})");
    EXPECT_EQ(PluginKit::KitInfo, kInfo);
    // Class data: another kit object sees the same description.
    EXPECT_EQ(kit_.Copy().PluginFolder(), ExecutableFolder() + "/plugins/Kit Test");

    PluginInfo noPid = kInfo;
    // PID is the one field that may be empty: the result still carries it as "" and KitInfo is
    // replaced.
    noPid.PID = "";
    EXPECT_EQ(kit_.SetInformation(noPid),
              R"({"PluginName":"Kit Test","Describe":"Tests the kit","Compiler":"g++",)"
              R"("Version":"1.2.3","PID":""})");
    EXPECT_EQ(PluginKit::KitInfo, noPid);
}

TEST_F(PluginKitTest, SetInformationWithARequiredFieldEmptyReturnsEmptyAndKeepsKitInfo) {
    ASSERT_NE(kit_.SetInformation(kInfo), "");
    // Pointers to members let one loop blank each required field in turn. PID is left out because
    // an empty one is accepted.
    for (Text PluginInfo::*field : {&PluginInfo::PluginName, &PluginInfo::Describe,
                                    &PluginInfo::Compiler, &PluginInfo::Version}) {
        // Each value differs from kInfo, so even a partly stored description would fail the
        // comparison below.
        PluginInfo info{"Other", "Other d", "clang", "9.9", "pid-2"};
        info.*field = "";
        EXPECT_EQ(kit_.SetInformation(info), "");
        EXPECT_EQ(PluginKit::KitInfo, kInfo);
    }
}

TEST_F(PluginKitTest, WriteConfigAndReadConfigRoundTripInThePluginFolder) {
    const Text folder = MakePluginFolder("Kit Config");
    kit_.WriteConfig("settings.ini", "window", "size", "640x480");
    kit_.WriteConfig("settings.ini", "window", "title", "Plugin ä");
    EXPECT_EQ(kit_.ReadConfig("settings.ini", "window", "size"), "640x480");
    EXPECT_EQ(kit_.ReadConfig("settings.ini", "window", "title"), "Plugin ä");
    EXPECT_TRUE(PathExists(folder + "/settings.ini", EntryKind::File));
    // A missing key, section or file reads as an empty string, so a caller can't tell these apart
    // from an empty value.
    EXPECT_EQ(kit_.ReadConfig("settings.ini", "window", "missing"), "");
    EXPECT_EQ(kit_.ReadConfig("settings.ini", "missing", "size"), "");
    EXPECT_EQ(kit_.ReadConfig("missing.ini", "window", "size"), "");
}

TEST_F(PluginKitTest, WithoutADescriptionTheFileLiesDirectlyInPlugins) {
    // KitInfo is empty here, so the path has no plugin name in it and the file lands in the shared
    // plugins folder. The process id keeps the name unique, and the test removes the file itself
    // because TearDown knows only folder_.
    const Text file = "kit-no-name-" + std::to_string(::getpid()) + ".ini";
    const Text path = ExecutableFolder() + "/plugins/" + file;
    ASSERT_TRUE(CreateFolder(ExecutableFolder() + "/plugins"));
    kit_.WriteConfig(file, "s", "k", "v");
    EXPECT_TRUE(PathExists(path, EntryKind::File));
    EXPECT_EQ(kit_.ReadConfig(file, "s", "k"), "v");
    RemoveFile(path);
}

TEST_F(PluginKitTest, RunFileStartsTheFileByItsPathWithoutSplittingIt) {
    const Text folder = MakePluginFolder("Kit Run");
    const Text marker = folder + "/ran";
    ASSERT_TRUE(
        WriteFileBytes(folder + "/run me.sh", "#!/bin/sh\necho \"$#\" > '" + marker + "'\n"));
    ASSERT_TRUE(SetExecutable(folder + "/run me.sh"));
    // A program named like the path's first word must not be what starts.
    ASSERT_TRUE(WriteFileBytes(folder + "/run", "#!/bin/sh\ntouch '" + folder + "/wrong'\n"));
    ASSERT_TRUE(SetExecutable(folder + "/run"));

    EXPECT_TRUE(kit_.RunFile("run me.sh"));
    // The script runs in a process of its own, so its output appears some time after RunFile
    // returns. Comparing with the full "0\n" also waits past the moment when the file exists but
    // is still empty.
    ASSERT_TRUE(WaitUntil([&] { return ReadFileBytes(marker) == "0\n"; }));
    EXPECT_FALSE(PathExists(folder + "/wrong"));

    EXPECT_FALSE(kit_.RunFile("missing.sh"));
    // Written without SetExecutable, so the file exists but can't be started, and RunFile has to
    // report that.
    ASSERT_TRUE(WriteFileBytes(folder + "/plain.txt", "not a program"));
    EXPECT_FALSE(kit_.RunFile("plain.txt"));
}

// The host's end of the local channel: a real listening socket on an ephemeral port that
// records each arrival.
class Host {
  public:
    Host() {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* peer = server_.nextPendingConnection()) {
                // Keeps the latest connection only; the pointer is null until events have run.
                peer_ = peer;
                QObject::connect(peer, &QTcpSocket::readyRead,
                                 [this, peer] { received_ += peer->readAll().toStdString(); });
            }
        });
    }
    int Port() const { return server_.serverPort(); }
    QTcpSocket* Peer() const { return peer_; }
    // Waits for exactly expected, then forgets it.
    bool Expect(const std::string& expected) {
        // Waits for the length rather than for equality, so a wrong message of the same size fails
        // at once with its text instead of running into the time limit.
        const bool arrived = WaitUntil([&] { return received_.size() >= expected.size(); });
        EXPECT_EQ(received_, expected);
        const bool same = arrived && received_ == expected;
        // Cleared after a mismatch too, so one failing case doesn't spoil the next one on the same
        // connection.
        received_.clear();
        return same;
    }
    const std::string& Received() const { return received_; }

  private:
    QTcpServer server_;
    QTcpSocket* peer_ = nullptr;
    std::string received_;
};

TEST_F(PluginKitTest, ConnectHostRegistersOnceAndKeepsTheComponent) {
    ASSERT_NE(kit_.SetInformation(kInfo), "");
    Host host;
    ClientComponent component;
    Text reply;
    QObject::connect(&component, &ClientComponent::DataArrived,
                     [&] { reply = component.ClientReceivedData(); });

    ASSERT_TRUE(kit_.ConnectHost(component, host.Port()));
    EXPECT_EQ(PluginKit::HostConnection, &component);
    EXPECT_TRUE(host.Expect(R"({"$plugin":"Kit Test","target":"client","local_mode":"$connect"})"));
    // Gives a second registration time to arrive. Expect() has emptied the buffer, so anything
    // found there now is extra.
    WaitUntil([] { return false; }, 50);
    EXPECT_EQ(host.Received(), "");

    // Replies arrive on the plugin's own component.
    host.Peer()->write(R"({"local_mode":"return_userdata","name":"n"})");
    EXPECT_TRUE(
        WaitUntil([&] { return reply == R"({"local_mode":"return_userdata","name":"n"})"; }));
}

TEST_F(PluginKitTest, ConnectHostWithoutAHostFailsAndKeepsTheEarlierConnection) {
    Host host;
    ClientComponent first;
    ASSERT_TRUE(kit_.ConnectHost(first, host.Port()));
    ClientComponent second;
    const int refusing = testing::RefusedPort();
    ASSERT_GT(refusing, 0);
    // A failed connect must leave the shared pointer alone; otherwise a plugin would lose its
    // working host connection by trying another one.
    EXPECT_FALSE(kit_.ConnectHost(second, refusing));
    EXPECT_EQ(PluginKit::HostConnection, &first);
}

TEST_F(PluginKitTest, SendToHostSetsThePluginNameAndSendsOtherValuesAsTheyAre) {
    ASSERT_NE(kit_.SetInformation(kInfo), "");
    Host host;
    ClientComponent component;
    ASSERT_TRUE(kit_.ConnectHost(component, host.Port()));
    ASSERT_TRUE(host.Expect(R"({"$plugin":"Kit Test","target":"client","local_mode":"$connect"})"));

    struct Case {
        const char* text;
        const char* sent;
    };
    // An object gets the plugin's name: an existing "$plugin" is overwritten in its place, a
    // missing one is added at the end. Text is parsed and written again, so spaces between tokens
    // vanish. Input that doesn't parse, the empty text included, goes out as null, and arrays or
    // strings pass without a name.
    for (const Case& c : {
             Case{R"({"target":"server"})", R"({"target":"server","$plugin":"Kit Test"})"},
             Case{R"({"$plugin":"Other","target":"server","m":"x"})",
                  R"({"$plugin":"Kit Test","target":"server","m":"x"})"},
             Case{R"({ "target" : "server", "n" : [1, 2] })",
                  R"({"target":"server","n":[1,2],"$plugin":"Kit Test"})"},
             Case{"", "null"},
             Case{"not json", "null"},
             Case{"[1,2]", "[1,2]"},
             Case{R"("text")", R"("text")"},
         }) {
        SCOPED_TRACE(c.text);
        kit_.SendToHost(c.text);
        // The result can be ignored because Expect() records a mismatch as a test failure itself.
        host.Expect(c.sent);
    }
}

TEST_F(PluginKitTest, SendToHostWithoutAConnectionSendsNothing) {
    Host host;
    kit_.SendToHost(R"({"target":"server"})");
    {
        ClientComponent gone;
        ASSERT_TRUE(kit_.ConnectHost(gone, host.Port()));
        // The name is empty because this test never calls SetInformation, and registering works
        // all the same.
        ASSERT_TRUE(host.Expect(R"({"$plugin":"","target":"client","local_mode":"$connect"})"));
    }
    // The component the kit connected no longer exists.
    EXPECT_EQ(PluginKit::HostConnection, nullptr);
    kit_.SendToHost(R"({"target":"server"})");
    WaitUntil([] { return false; }, 50);
    EXPECT_EQ(host.Received(), "");
}

TEST_F(PluginKitTest, IsVersionOlderComparesDottedVersions) {
    // Asks whether the first version is older than the second: 23 is below 24 in the last part, so
    // this is true. Equal versions and an empty second version give false.
    EXPECT_TRUE(kit_.IsVersionOlder("0.7.23", "0.7.24"));
    EXPECT_FALSE(kit_.IsVersionOlder("0.7.24", "0.7.23"));
    EXPECT_FALSE(kit_.IsVersionOlder("0.7.23", "0.7.23"));
    EXPECT_FALSE(kit_.IsVersionOlder("0.7.23", ""));
}

}  // namespace
}  // namespace tessarin
