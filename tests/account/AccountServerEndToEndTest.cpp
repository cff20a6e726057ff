// The client's account connection against the reference account server, in its own process.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "account/AccountConnection.h"
#include "account/AccountProtocol.h"
#include "platform/Files.h"
#include "tests/account/AccountTestSupport.h"
#include "tests/support/TempFolder.h"
#include "tools/account-server/UserStore.h"

namespace tessarin {
namespace {

using testing::AccountServerProcess;
using testing::RecordingOutcomes;
using testing::WaitUntil;
using Calls = std::vector<std::string>;

// One client: its component, state, recorded outcomes and relayed messages.
struct Client {
    // The handlers capture this, so a Client must stay at the address where it was built. The
    // recorder and both handlers are in place before the connection starts, so nothing the server
    // sends early is missed.
    explicit Client(int port) {
        deployment.accountHost = "127.0.0.1";
        deployment.accountPort = port;
        connection.SetOutcomes(&outcomes);
        connection.SetLocalMessageHandler(
            [this](const JsonObject& message) { locals.push_back(message.ToText()); });
        connection.Client().connect(&component, &ClientComponent::Disconnected,
                                    [this] { disconnected = true; });
        ConnectAccountServerThread(component, deployment);
        // The server pushes a pt_vl on every connection.
        connected = WaitUntil([this] { return !state.PtValue.empty(); }, 10000);
    }
    // Sends text and waits until count outcomes in all have been recorded.
    bool SendAndWait(const Text& text, size_t count) {
        ClientSend(component, text);
        // The count is a running total over outcomes.calls, not a number of new outcomes: a second
        // request waits for 2, unless the test cleared calls in between, when it starts from 1
        // again.
        return WaitUntil([&] { return outcomes.calls.size() >= count; }, 10000);
    }

    Deployment deployment;
    ClientComponent component;
    AccountState state;
    RecordingOutcomes outcomes;
    // Built from component and state, so it must stay declared after them: members are built in
    // this order and destroyed in reverse.
    AccountConnection connection{component, state};
    Calls locals;
    bool connected = false;
    bool disconnected = false;
};

// Gives each test its own data folder. Servers and clients are locals of the test bodies, so they
// are gone before data_ is destroyed.
class AccountServerEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::TestApplication();
        // A fatal failure in SetUp keeps the test body from running, so no server is started
        // without a folder.
        ASSERT_FALSE(data_.Path().empty());
    }
    testing::TempFolder data_;
};

// Starts on an empty folder, so the users.json examined here is the one the server seeded, with
// the single account the later logins use.
TEST_F(AccountServerEndToEndTest, LoginsAgainstTheDemoUser) {
    AccountServerProcess server(data_.Path());
    ASSERT_GT(server.Port(), 0) << server.Output();
    // The user file holds hashes only, readable by the server's user alone.
    const Bytes stored = ReadFileBytes(data_ / "users.json");
    EXPECT_NE(stored.find("\"usr\":\"demo\""), Bytes::npos);
    // The closing quote is part of the search, so the "pwd_hash" key does not match; only a plain
    // "pwd" key would.
    EXPECT_EQ(stored.find("\"pwd\""), Bytes::npos);
    EXPECT_NE(stored.find("\"pwd_hash\":\"$argon2id$"), Bytes::npos);
    struct stat info {};
    ASSERT_EQ(::stat((data_ / "users.json").c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds and leaves the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    Client first(server.Port());
    ASSERT_TRUE(first.connected);

    ASSERT_TRUE(first.SendAndWait(BuildLoginRequest("nobody", "demo"), 1));
    EXPECT_EQ(first.outcomes.calls[0], "login refused -1: 登录失败: 这个账号还没有注册。");
    ASSERT_TRUE(first.SendAndWait(BuildLoginRequest("demo", "wrong"), 2));
    EXPECT_EQ(first.outcomes.calls[1], "login refused -2: 登录失败: 密码不正确。");

    // Only calls is cleared. Refusals add nothing to replies, so the reply of the first completed
    // login is still at index 0.
    first.outcomes.calls.clear();
    ASSERT_TRUE(first.SendAndWait(BuildLoginRequest("demo", "demo"), 1));
    EXPECT_EQ(first.outcomes.calls, Calls{"login completed"});
    JsonObject reply;
    ASSERT_TRUE(reply.Parse(first.outcomes.replies.at(0)));
    FillUserRecord(first.state.CurrentUser, reply);
    EXPECT_EQ(first.state.CurrentUser,
              (UserRecord{"0", "Demo", "demo", "demo", "demo@example.com", "10000"}));

    // The same user from a second connection, while the first stays open.
    Client second(server.Port());
    ASSERT_TRUE(second.connected);
    // Each connection gets its own value, which is what later lets the server tell a stale code
    // request from a current one.
    EXPECT_NE(second.state.PtValue, first.state.PtValue);
    ASSERT_TRUE(second.SendAndWait(BuildLoginRequest("demo", "demo"), 1));
    // The password is right this time; the refusal comes from the first session, which is still
    // open.
    EXPECT_EQ(second.outcomes.calls[0], "login refused -3: 登录失败: 这个用户已经登录了！");

    // Relayed plugin messages come back to the plugin; heartbeats are ignored.
    ClientSend(first.component, HeartbeatText());
    ClientSend(first.component, R"({"target":"server","$plugin":"Dice","roll":"6","index":"0"})");
    ASSERT_TRUE(WaitUntil([&] { return !first.locals.empty(); }));
    // Comparing the whole list also shows that the heartbeat, sent before the plugin message on
    // the same connection, produced no local message. The relayed text differs from the sent one
    // only in its target, which went from "server" to "local".
    EXPECT_EQ(first.locals, Calls{R"({"target":"local","$plugin":"Dice","roll":"6","index":"0"})"});

    // Leaving ends the first session, after which the second may sign in.
    EXPECT_TRUE(first.connection.SendLeaveMessage());
    // Without this wait the second login could reach the server while the first session still
    // counts as open, and be refused with -3 again.
    ASSERT_TRUE(WaitUntil([&] { return first.disconnected; }));
    second.outcomes.calls.clear();
    ASSERT_TRUE(second.SendAndWait(BuildLoginRequest("demo", "demo"), 1));
    EXPECT_EQ(second.outcomes.calls, Calls{"login completed"});
}

TEST_F(AccountServerEndToEndTest, BannedUserIsRefused) {
    using accountserver::HashPassword;
    const Text users = R"({"next_idx":"8","users":[{"idx":"7","nam":"Bad","usr":"bad",)"
                       R"("eml":"bad@b.c","qq":"","banned":"true","pwd_hash":")" +
                       HashPassword("pw") + R"("}]})";
    // The file has to be there before the server starts; otherwise the server would seed its own.
    ASSERT_TRUE(WriteFileBytes(data_ / "users.json", users));
    AccountServerProcess server(data_.Path());
    ASSERT_GT(server.Port(), 0) << server.Output();
    Client client(server.Port());
    ASSERT_TRUE(client.connected);
    // A wrong password gives -2 even for a banned user, and only the right one gives -4, so the
    // ban is not revealed to someone who lacks the password.
    ASSERT_TRUE(client.SendAndWait(BuildLoginRequest("bad", "wrong"), 1));
    ASSERT_TRUE(client.SendAndWait(BuildLoginRequest("bad", "pw"), 2));
    EXPECT_EQ(client.outcomes.calls, (Calls{"login refused -2: 登录失败: 密码不正确。",
                                            "login refused -4: 登录失败: 这个用户已被封禁。"}));
    // An existing file is not seeded again.
    EXPECT_EQ(ReadFileBytes(data_ / "users.json").find("\"demo\""), Bytes::npos);
}

TEST_F(AccountServerEndToEndTest, RegistersWithTheMailedCode) {
    AccountServerProcess server(data_.Path());
    ASSERT_GT(server.Port(), 0) << server.Output();
    Client client(server.Port());
    ASSERT_TRUE(client.connected);

    // A request that does not carry this connection's pt_vl gets no code.
    client.connection.SendCodeRequest("stale", "stale@b.c");
    // Sent after the stale request on the same connection. Once this code has been printed, the
    // absence of the stale address from the output means it was passed over, not merely late.
    client.connection.SendCodeRequest(client.state.PtValue, "new@b.c");
    const std::string code = server.WaitForCode("new@b.c");
    ASSERT_EQ(code.size(), 6u) << server.Output();
    EXPECT_EQ(server.Output().find("stale@b.c"), std::string::npos);
    // Always differs from the real code and keeps its six digits: a real "000000" gives "000001",
    // anything else gives "000000".
    const std::string wrong = code == "000000" ? "000001" : "000000";

    // A wrong attempt does not use up the mailed code, since the third request still succeeds with
    // it.
    ASSERT_TRUE(client.SendAndWait(BuildRegistrationRequest(wrong, "New", "pw2", "new@b.c"), 1));
    // Fails on two counts: the text is no number, and no code was requested for this address.
    ASSERT_TRUE(client.SendAndWait(BuildRegistrationRequest("验证码", "New", "pw2", "x@b.c"), 2));
    ASSERT_TRUE(client.SendAndWait(BuildRegistrationRequest(code, "New", "pw2", "new@b.c"), 3));
    // The last two requests are refused for the address (-1), not for the code (-2). In the second
    // of them the code was mailed to another address altogether, so a taken address is reported
    // ahead of a bad code.
    ASSERT_TRUE(client.SendAndWait(BuildRegistrationRequest(code, "Again", "pw3", "new@b.c"), 4));
    ASSERT_TRUE(
        client.SendAndWait(BuildRegistrationRequest(code, "Demo", "pw", "demo@example.com"), 5));
    EXPECT_EQ(client.outcomes.calls,
              (Calls{"registration refused -2: 注册失败: 验证码输入错误。",
                     "registration refused -2: 注册失败: 验证码输入错误。",
                     "registration completed", "registration refused -1: 注册失败: 邮箱已被注册。",
                     "registration refused -1: 注册失败: 邮箱已被注册。"}));
    JsonObject reply;
    ASSERT_TRUE(reply.Parse(client.outcomes.replies.at(0)));
    FillUserRecord(client.state.CurrentUser, reply);
    // The seeded user holds index 0, so the first registration gets 1. The address also serves as
    // the login name, which is why the login further down signs in with it.
    EXPECT_EQ(client.state.CurrentUser, (UserRecord{"1", "New", "new@b.c", "pw2", "new@b.c", ""}));

    // The new account is stored: a fresh server on the same folder lets it sign in.
    client.connection.SendLeaveMessage();
    ASSERT_TRUE(WaitUntil([&] { return client.disconnected; }));
    // The first server process is still running here. The second one has its own ephemeral port
    // and knows the account only through the folder.
    AccountServerProcess restarted(data_.Path());
    ASSERT_GT(restarted.Port(), 0) << restarted.Output();
    Client again(restarted.Port());
    ASSERT_TRUE(again.connected);
    ASSERT_TRUE(again.SendAndWait(BuildLoginRequest("new@b.c", "pw2"), 1));
    EXPECT_EQ(again.outcomes.calls, Calls{"login completed"});
}

TEST_F(AccountServerEndToEndTest, ExpiredCodeIsRefused) {
    // With a lifetime of 0 the code is already too old when it comes back, so no waiting is
    // needed. It is still printed, and its refusal, -3, differs from that of a wrong code, -2.
    AccountServerProcess server(data_.Path(), /*codeLifetimeSeconds=*/0);
    ASSERT_GT(server.Port(), 0) << server.Output();
    Client client(server.Port());
    ASSERT_TRUE(client.connected);
    client.connection.SendCodeRequest(client.state.PtValue, "late@b.c");
    const std::string code = server.WaitForCode("late@b.c");
    ASSERT_EQ(code.size(), 6u) << server.Output();
    ASSERT_TRUE(client.SendAndWait(BuildRegistrationRequest(code, "Late", "pw", "late@b.c"), 1));
    EXPECT_EQ(client.outcomes.calls, Calls{"registration refused -3: 注册失败: 此验证码已超时。"});
}

TEST_F(AccountServerEndToEndTest, UnreadableUserFileIsNeitherServedNorOverwritten) {
    // In turn: JSON that is cut off, a top level that is an array instead of an object, and a
    // users entry that is an object instead of an array.
    for (const char* content : {"{\"users\":", "[]", "{\"users\":{}}"}) {
        ASSERT_TRUE(WriteFileBytes(data_ / "users.json", content));
        AccountServerProcess server(data_.Path());
        // Port() stays 0 when no port line was printed. The helper's constructor stops waiting as
        // soon as the process has ended, so a refusing server does not cost the full ten seconds.
        EXPECT_EQ(server.Port(), 0) << content;
        EXPECT_EQ(ReadFileBytes(data_ / "users.json"), content);
    }
}

}  // namespace
}  // namespace tessarin
