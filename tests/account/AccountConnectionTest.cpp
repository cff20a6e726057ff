/*
 * Tests the account connection over a local socket: a PeerServer plays the server,
 * RecordingOutcomes notes what the connection reports, and locals_ collects the messages for the
 * local channel. Input is written by the peer as raw bytes, and outgoing requests are compared
 * with the bytes the peer received. Arrivals are handled asynchronously, so the tests wait on a
 * condition before they check, often through Deliver.
 */
#include "account/AccountConnection.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <regex>

#include "tests/account/AccountTestSupport.h"
#include "tests/support/HttpsServer.h"

namespace tessarin {
namespace {

using testing::PeerServer;
using testing::RecordingOutcomes;
using testing::WaitUntil;
using Calls = std::vector<std::string>;

class AccountConnectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::TestApplication();
        ASSERT_TRUE(peer_.Listening());
        deployment_.accountHost = "127.0.0.1";
        deployment_.accountPort = peer_.Port();
        // Both receivers are set before the connect, so no message can arrive while nobody is
        // there to take it.
        connection_.SetOutcomes(&outcomes_);
        connection_.SetLocalMessageHandler(
            [this](const JsonObject& message) { locals_.push_back(message.ToText()); });
        ASSERT_NE(ConnectAccountServerThread(client_, deployment_), 0u);
        ASSERT_TRUE(WaitUntil([this] { return client_.IsConnected(); }));
        ASSERT_TRUE(peer_.WaitForPeer());
    }

    // Writes bytes, then a marker message, and waits until the marker was handled, so that
    // everything before it has been dispatched (or dropped).
    void Deliver(const std::string& bytes) {
        // The number makes each marker unique, so a PtValue left by an earlier call cannot end the
        // wait too soon. Each call therefore overwrites PtValue. A failed ASSERT here leaves only
        // Deliver; the test itself goes on.
        const std::string marker = "sync-" + std::to_string(++markers_);
        peer_.Write(bytes + R"({"m":"pt_rn","pt_vl":")" + marker + R"("})");
        ASSERT_TRUE(WaitUntil([&] { return state_.PtValue == marker; })) << bytes;
    }

    // Members are built in this order and destroyed in reverse. connection_ refers to client_,
    // state_ and outcomes_, so it has to be declared after them.
    testing::ApplicationFirst application_;
    PeerServer peer_;
    Deployment deployment_;
    ClientComponent client_;
    AccountState state_;
    RecordingOutcomes outcomes_;
    AccountConnection connection_{client_, state_};
    std::vector<std::string> locals_;
    int markers_ = 0;
};

TEST_F(AccountConnectionTest, DispatchesEveryStatusOfBothTables) {
    struct Case {
        const char* message;
        Calls calls;
    };
    // Statuses are matched as text, though a JSON number 0 reads the same as "0": "00" is refused,
    // not completed. A login status without a known text is still reported with its bare code, and
    // a missing one with an empty code, whereas an unknown or missing registration status reports
    // nothing. The last three rows stay silent: a local message, an unknown kind and no "m" at
    // all.
    const Case cases[] = {
        {R"({"m":"lg_bk","lg_bk_st":"0","idx":"0"})", {"login completed"}},
        {R"({"m":"lg_bk","lg_bk_st":0,"idx":"0"})", {"login completed"}},
        {R"({"m":"lg_bk","lg_bk_st":"-1"})", {"login refused -1: 登录失败: 这个账号还没有注册。"}},
        {R"({"m":"lg_bk","lg_bk_st":"-2"})", {"login refused -2: 登录失败: 密码不正确。"}},
        {R"({"m":"lg_bk","lg_bk_st":"-3"})", {"login refused -3: 登录失败: 这个用户已经登录了！"}},
        {R"({"m":"lg_bk","lg_bk_st":"-4"})", {"login refused -4: 登录失败: 这个用户已被封禁。"}},
        {R"({"m":"lg_bk","lg_bk_st":"-5"})", {"login refused -5"}},
        {R"({"m":"lg_bk","lg_bk_st":"00"})", {"login refused 00"}},
        {R"({"m":"lg_bk"})", {"login refused "}},
        {R"({"m":"rg_bk","rg_bk_st":"0","usr":"a@b.c"})", {"registration completed"}},
        {R"({"m":"rg_bk","rg_bk_st":"-1"})", {"registration refused -1: 注册失败: 邮箱已被注册。"}},
        {R"({"m":"rg_bk","rg_bk_st":"-2"})",
         {"registration refused -2: 注册失败: 验证码输入错误。"}},
        {R"({"m":"rg_bk","rg_bk_st":"-3"})",
         {"registration refused -3: 注册失败: 此验证码已超时。"}},
        {R"({"m":"rg_bk","rg_bk_st":"-4"})", {}},
        {R"({"m":"rg_bk"})", {}},
        {R"({"m":"lg_bk","lg_bk_st":"-1","target":"local","$plugin":"P"})", {}},
        {R"({"m":"xx_bk","lg_bk_st":"-1"})", {}},
        {R"({"lg_bk_st":"-1"})", {}},
    };
    for (const Case& c : cases) {
        outcomes_.calls.clear();
        outcomes_.replies.clear();
        Deliver(c.message);
        EXPECT_EQ(outcomes_.calls, c.calls) << c.message;
        // A completed outcome also hands over the whole reply. The expected text is parsed and
        // written out again so that both sides have gone through the same formatting.
        if (!c.calls.empty() && c.calls[0].find("completed") != std::string::npos) {
            JsonObject expected;
            ASSERT_TRUE(expected.Parse(c.message));
            EXPECT_EQ(outcomes_.replies, Calls{expected.ToText()});
        }
    }
}

// The target outranks the kind: a login reply marked local reaches the channel and causes no
// outcome. The third object is neither local nor has an "m", so it is dropped and two entries
// remain.
TEST_F(AccountConnectionTest, LocalMessagesGoToTheChannelWhateverTheirKind) {
    Deliver(R"({"m":"lg_bk","lg_bk_st":"0","target":"local","$plugin":"Chat"})"
            R"({"target":"local","$plugin":"Dice","roll":6})"
            R"({"target":"server","$plugin":"Dice"})");
    EXPECT_TRUE(outcomes_.calls.empty());
    EXPECT_EQ(locals_, (Calls{R"({"m":"lg_bk","lg_bk_st":"0","target":"local","$plugin":"Chat"})",
                              R"({"target":"local","$plugin":"Dice","roll":6})"}));
}

TEST_F(AccountConnectionTest, PtValueIsEchoedInTheNextCodeRequest) {
    // Written directly rather than through Deliver, whose marker would replace the value under
    // test.
    peer_.Write(R"({"m":"pt_rn","pt_vl":"5be1"})");
    ASSERT_TRUE(WaitUntil([&] { return state_.PtValue == "5be1"; }));
    connection_.SendCodeRequest(state_.PtValue, "a@b.c");
    ASSERT_TRUE(WaitUntil([&] { return !peer_.Received().empty(); }));
    EXPECT_EQ(peer_.Received(), R"({"m":"cd_rt","pt_vl":"5be1","eml":"a@b.c"})");

    // A push without a value empties it, and the next request carries it empty.
    Deliver(R"({"m":"pt_rn","pt_vl":"77"})");
    peer_.Write(R"({"m":"pt_rn"})");
    ASSERT_TRUE(WaitUntil([&] { return state_.PtValue.empty(); }));
    // The peer's received bytes add up, so the first request has to be cleared before the second
    // is compared.
    peer_.ClearReceived();
    connection_.SendCodeRequest(state_.PtValue, "a@b.c");
    ASSERT_TRUE(WaitUntil([&] { return !peer_.Received().empty(); }));
    EXPECT_EQ(peer_.Received(), R"({"m":"cd_rt","pt_vl":"","eml":"a@b.c"})");
}

TEST_F(AccountConnectionTest, ArrivalsAreCutIntoWholeObjects) {
    // Two objects in one write, with the server's whitespace and stray text around them.
    Deliver(
        " \r\n{\"m\":\"rg_bk\",\"rg_bk_st\":\"-1\"}garbage{\"m\":\"rg_bk\",\"rg_bk_st\":\"-2\"}\n");
    EXPECT_EQ(outcomes_.calls, (Calls{"registration refused -1: 注册失败: 邮箱已被注册。",
                                      "registration refused -2: 注册失败: 验证码输入错误。"}));

    // One object split over three writes, with pauses: handled once, when whole.
    outcomes_.calls.clear();
    // The note's value is {"}, an escaped quote between braces. A cutter that ended the string at
    // that quote would take the next brace for the object's end and report too early.
    const std::string parts[] = {R"({"m":"rg_bk",)", R"("rg_bk_st":"-3", "note":"{\"}")", "}"};
    peer_.Write(parts[0]);
    WaitUntil([] { return false; }, 50);
    peer_.Write(parts[1]);
    WaitUntil([] { return false; }, 50);
    EXPECT_TRUE(outcomes_.calls.empty());
    Deliver(parts[2]);
    EXPECT_EQ(outcomes_.calls, Calls{"registration refused -3: 注册失败: 此验证码已超时。"});

    // An object that never ends within the limit is dropped; what follows it is still read.
    outcomes_.calls.clear();
    // The padding alone is 1200 * 1024 = 1,228,800 bytes, which is past the limit, so the status
    // -1 in front of it is never reported.
    Deliver(R"({"m":"rg_bk","rg_bk_st":"-1","pad":")" + std::string(1200 * 1024, 'a') + R"("})" +
            R"({"m":"rg_bk","rg_bk_st":"-2"})");
    EXPECT_EQ(outcomes_.calls, Calls{"registration refused -2: 注册失败: 验证码输入错误。"});
}

TEST_F(AccountConnectionTest, MessagesArrivingDuringAWaitingOutcomeWaitTheirTurn) {
    std::vector<size_t> callsSeenInsideRefusal;
    outcomes_.onRefusal = [&] {
        // The list is filled only after the wait, so just the first refusal writes the extra
        // replies.
        if (callsSeenInsideRefusal.empty()) {
            // While the first refusal waits the next replies arrive; they must not be reported
            // inside it.
            peer_.Write(R"({"m":"lg_bk","lg_bk_st":"-2"}{"m":"rg_bk","rg_bk_st":"-3"})");
            WaitUntil([] { return false; }, 100);
        }
        callsSeenInsideRefusal.push_back(outcomes_.calls.size());
    };
    peer_.Write(R"({"m":"rg_bk","rg_bk_st":"-1"})");
    ASSERT_TRUE(WaitUntil([&] { return outcomes_.calls.size() == 3; }));
    EXPECT_EQ(outcomes_.calls, (Calls{"registration refused -1: 注册失败: 邮箱已被注册。",
                                      "login refused -2: 登录失败: 密码不正确。",
                                      "registration refused -3: 注册失败: 此验证码已超时。"}));
    // The first refusal still counts 1 call after its wait, although two more replies were sent
    // during it; handled inside it, they would have raised that number. The others then count 2
    // and 3.
    EXPECT_EQ(callsSeenInsideRefusal, (std::vector<size_t>{1, 2, 3}));
}

TEST_F(AccountConnectionTest, HeartbeatGoesOutEveryInterval) {
    deployment_.heartbeatIntervalMs = 40;
    Clock clock;
    QElapsedTimer elapsed;
    elapsed.start();
    connection_.AttachHeartbeat(clock, deployment_);
    EXPECT_EQ(clock.Interval(), 40);
    const std::regex beat(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
    auto count = [&] {
        const std::string& bytes = peer_.Received();
        return std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), beat),
                             std::sregex_iterator());
    };
    ASSERT_TRUE(WaitUntil([&] { return count() >= 5; }));
    const qint64 ms = elapsed.elapsed();
    // Nothing but heartbeats, each alone, and not more of them than intervals have passed.
    EXPECT_TRUE(
        std::regex_match(peer_.Received(), std::regex(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)+)")));
    // Integer division gives the whole intervals, and the added 1 leaves room for one beat more:
    // 210 ms allow 210 / 40 + 1 = 6.
    EXPECT_LE(count(), ms / 40 + 1);
    clock.Stop();
}

TEST_F(AccountConnectionTest, LeaveMessageOnlyOnceSignedIn) {
    state_.CurrentUser.idx = "-1";
    EXPECT_FALSE(connection_.SendLeaveMessage());
    state_.CurrentUser.idx = "0";
    EXPECT_TRUE(connection_.SendLeaveMessage());
    ASSERT_TRUE(WaitUntil([&] { return !peer_.Received().empty(); }));
    // The pause gives any further bytes time to arrive, so the comparison also shows that exactly
    // one message went out.
    WaitUntil([] { return false; }, 30);
    EXPECT_EQ(peer_.Received(), R"({"m":"lve","idx":"0"})");
}

// Stands outside the fixture, whose SetUp demands a working connection. Sending on a client that
// never connected has to be harmless and must not connect it.
TEST(AccountConnectTest, FailedConnectLeavesRequestsGoingNowhere) {
    testing::TestApplication();
    const int refusing = testing::RefusedPort();
    ASSERT_GT(refusing, 0);
    Deployment deployment;
    deployment.accountHost = "127.0.0.1";
    deployment.accountPort = refusing;
    ClientComponent client;
    AccountState state;
    AccountConnection connection(client, state);
    EXPECT_FALSE(ConnectAccountServer(client, deployment));
    connection.SendCodeRequest("", "a@b.c");
    EXPECT_FALSE(client.IsConnected());
}

}  // namespace
}  // namespace tessarin
