// The reference account server against hostile peers on plain sockets: guessed codes, floods of
// requests, over-long fields and idle connections. Each test asserts the bound that holds.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "json/JsonObject.h"
#include "platform/Files.h"
#include "platform/components/MessageFramer.h"
#include "tests/account/AccountTestSupport.h"
#include "tests/support/TempFolder.h"
#include "tools/account-server/AccountServer.h"
#include "tools/account-server/CodeBook.h"

namespace tessarin {
namespace {

using accountserver::AccountServer;
using accountserver::CodeBook;
using testing::AccountServerProcess;
using testing::WaitUntil;

constexpr int kLongWaitMs = 30000;

// A peer on a plain socket, as an attacker would write one. Sends block; what arrives is taken
// without blocking by Poll, so waits go through WaitUntil and the server's output keeps being read.
class RawPeer {
  public:
    explicit RawPeer(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        const timeval limit{20, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
            closed_ = true;
        }
    }
    ~RawPeer() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    // False when not all of bytes went out (the server may close a connection part-way).
    bool Send(const std::string& bytes) {
        size_t sent = 0;
        while (fd_ >= 0 && sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            sent += static_cast<size_t>(n);
        }
        return fd_ >= 0;
    }
    // Takes what has arrived; notes when the server closed the connection.
    void Poll() {
        char buffer[65536];
        while (!closed_) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (n <= 0) {
                closed_ = true;
                return;
            }
            receivedBytes_ += static_cast<size_t>(n);
            framer_.Feed(std::string_view(buffer, static_cast<size_t>(n)), messages_);
        }
    }
    bool Closed() const { return closed_; }
    size_t ReceivedBytes() const { return receivedBytes_; }
    // Every message so far, in order.
    const std::vector<Text>& Messages() const { return messages_; }
    // Waits until count messages came; false when the connection closed or time ran out first.
    bool WaitForMessages(size_t count, int timeoutMs = kLongWaitMs) {
        Wait([&] { return messages_.size() >= count || closed_; }, timeoutMs);
        return messages_.size() >= count;
    }
    // Waits for the server's first message (the pt_rn) and gives its pt_vl; empty when the
    // connection was closed instead.
    Text WaitForPtValue() {
        if (!WaitForMessages(1))
            return {};
        return Member(messages_.front(), "pt_vl");
    }
    // Waits for the server to close the connection.
    bool WaitForClose(int timeoutMs = kLongWaitMs) {
        return Wait([&] { return closed_; }, timeoutMs);
    }

    static Text Member(const Text& message, const char* name) {
        JsonObject parsed;
        return parsed.Parse(message) ? parsed.GetText(name) : Text("(not json)");
    }

  private:
    // Wakes on the socket rather than on a tick, so that a thousand connections open quickly;
    // the event loop still turns, to read the server's output.
    template <typename Done>
    bool Wait(Done done, int timeoutMs) {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            Poll();
            if (done())
                return true;
            if (timer.elapsed() > timeoutMs)
                return false;
            pollfd entry{fd_, POLLIN, 0};
            ::poll(&entry, 1, 5);
            QCoreApplication::processEvents();
        }
    }

    int fd_ = -1;
    bool closed_ = false;
    size_t receivedBytes_ = 0;
    MessageFramer framer_;
    std::vector<Text> messages_;
};

Text Message(std::initializer_list<std::pair<const char*, Text>> members) {
    JsonObject message;
    for (const auto& [name, value] : members)
        message.SetText(name, value);
    return message.ToText();
}

Text CodeRequest(const Text& pt, const Text& eml) {
    return Message({{"m", "cd_rt"}, {"pt_vl", pt}, {"eml", eml}});
}

Text Registration(const Text& cd, const Text& eml, const Text& nam = "N", const Text& pwd = "pw") {
    return Message({{"m", "cd_ck"}, {"cd", cd}, {"nam", nam}, {"pwd", pwd}, {"eml", eml}});
}

Text Login(const Text& usr, const Text& pwd) {
    return Message({{"m", "lg_rt"}, {"usr", usr}, {"pwd", pwd}, {"dvc", "Windows"}});
}

// Answered at once, in order with the requests before it that get no answer.
const Text kEcho = R"({"target":"server","$plugin":"Probe"})";

Text SixDigits(int value) {
    Text digits = std::to_string(value % 1000000);
    return Text(6 - digits.size(), '0') + digits;
}

// A "kB" line of /proc/PID/status, in KiB; -1 when absent.
long StatusKiB(qint64 pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class AccountServerLimitsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::TestApplication();
        ASSERT_FALSE(data_.Path().empty());
    }
    // Starts the server; Port() is 0 when it did not come up.
    std::unique_ptr<AccountServerProcess> Start(
        const QStringList& moreArguments = {},
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        auto server =
            std::make_unique<AccountServerProcess>(data_.Path(), 300, moreArguments, environment);
        EXPECT_GT(server->Port(), 0) << server->Output() << server->Errors();
        return server;
    }
    // Asks for a code for address on peer, whose pt_vl is pt, and waits for the printed code;
    // empty when none came.
    static std::string AskForCode(AccountServerProcess& server, RawPeer& peer, const Text& pt,
                                  const std::string& address) {
        if (!peer.Send(CodeRequest(pt, address)))
            return {};
        return server.WaitForCode(address);
    }
    // Makes the server print a code for a fresh address and waits for the line: every line the
    // server printed before it is then in Output().
    void SyncOutput(AccountServerProcess& server) {
        RawPeer peer(server.Port());
        const std::string address = "sync" + std::to_string(++syncs_) + "@b.c";
        ASSERT_FALSE(AskForCode(server, peer, peer.WaitForPtValue(), address).empty())
            << server.Output();
    }

    testing::TempFolder data_;
    int syncs_ = 0;
};

TEST_F(AccountServerLimitsTest, ACodeRegistersNothingFromAnotherConnection) {
    auto server = Start();
    RawPeer asker(server->Port());
    const std::string code = AskForCode(*server, asker, asker.WaitForPtValue(), "victim@b.c");
    ASSERT_EQ(code.size(), 6u) << server->Output();

    // The attacker counts upward from 000000, far past the limit of tries, and then sends the
    // real code: all of it is wrong, as the code belongs to the asking connection.
    RawPeer attacker(server->Port());
    ASSERT_FALSE(attacker.WaitForPtValue().empty());
    constexpr int kGuesses = 20000;
    constexpr int kBatch = 1000;
    for (int from = 0; from < kGuesses; from += kBatch) {
        std::string batch;
        for (int guess = from; guess < from + kBatch; ++guess)
            batch += Registration(SixDigits(guess), "victim@b.c", "Mallory", "mallory");
        ASSERT_TRUE(attacker.Send(batch));
        ASSERT_TRUE(attacker.WaitForMessages(1 + from + kBatch)) << from;
    }
    ASSERT_TRUE(attacker.Send(Registration(code, "victim@b.c", "Mallory", "mallory")));
    ASSERT_TRUE(attacker.WaitForMessages(2 + kGuesses));
    for (size_t i = 1; i < attacker.Messages().size(); ++i)
        ASSERT_EQ(attacker.Messages()[i], R"({"m":"rg_bk","rg_bk_st":"-2"})") << i;
    EXPECT_EQ(ReadFileBytes(data_ / "users.json").find("victim@b.c"), Bytes::npos);

    // None of that used up the asker's tries.
    ASSERT_TRUE(asker.Send(Registration(code, "victim@b.c", "Victim", "secret")));
    ASSERT_TRUE(asker.WaitForMessages(2));
    EXPECT_EQ(RawPeer::Member(asker.Messages()[1], "rg_bk_st"), "0") << asker.Messages()[1];
    EXPECT_EQ(RawPeer::Member(asker.Messages()[1], "nam"), "Victim");
}

TEST_F(AccountServerLimitsTest, GuessingOnTheAskingConnectionStopsAfterTheAllowedTries) {
    auto server = Start();
    RawPeer asker(server->Port());
    const Text pt = asker.WaitForPtValue();
    const std::string code = AskForCode(*server, asker, pt, "victim@b.c");
    ASSERT_EQ(code.size(), 6u) << server->Output();

    std::string guesses;
    int wrong = 0;
    for (int guess = 0; wrong < CodeBook::kMaxWrongTries; ++guess) {
        if (SixDigits(guess) != code) {
            guesses += Registration(SixDigits(guess), "victim@b.c");
            ++wrong;
        }
    }
    ASSERT_TRUE(asker.Send(guesses + Registration(code, "victim@b.c")));
    ASSERT_TRUE(asker.WaitForMessages(1 + CodeBook::kMaxWrongTries + 1));
    for (size_t i = 1; i < asker.Messages().size(); ++i)
        EXPECT_EQ(asker.Messages()[i], R"({"m":"rg_bk","rg_bk_st":"-2"})") << i;

    // No new code while the spent one lives: not for this connection, not for the address.
    RawPeer other(server->Port());
    ASSERT_TRUE(asker.Send(CodeRequest(pt, "victim@b.c") + CodeRequest(pt, "else@b.c") + kEcho));
    ASSERT_TRUE(other.Send(CodeRequest(other.WaitForPtValue(), "victim@b.c") + kEcho));
    ASSERT_TRUE(asker.WaitForMessages(1 + CodeBook::kMaxWrongTries + 2));
    ASSERT_TRUE(other.WaitForMessages(2));
    SyncOutput(*server);
    EXPECT_EQ(CountOf(server->Output(), "code victim@b.c "), 1u) << server->Output();
    EXPECT_EQ(CountOf(server->Output(), "else@b.c"), 0u) << server->Output();
    EXPECT_EQ(ReadFileBytes(data_ / "users.json").find("victim@b.c"), Bytes::npos);
}

TEST_F(AccountServerLimitsTest, OverLongFieldsGetTheStatusThatIsTrueForThem) {
    auto server = Start();
    RawPeer peer(server->Port());
    const Text pt = peer.WaitForPtValue();
    const std::string code = AskForCode(*server, peer, pt, "fits@b.c");
    ASSERT_EQ(code.size(), 6u) << server->Output();

    const Text address(AccountServer::kMaxAddressBytes + 1, 'a');
    const Text name(AccountServer::kMaxNameBytes + 1, 'n');
    const Text password(AccountServer::kMaxPasswordBytes + 1, 'p');
    const struct {
        Text request;
        Text reply;  // empty: no reply
    } cases[] = {
        {Login(address, "pw"), R"({"m":"lg_bk","lg_bk_st":"-1"})"},
        {Login("demo", password), R"({"m":"lg_bk","lg_bk_st":"-2"})"},
        {Registration(code, address), R"({"m":"rg_bk","rg_bk_st":"-2"})"},
        {Registration(code + Text(AccountServer::kMaxCodeBytes, '0'), "fits@b.c"),
         R"({"m":"rg_bk","rg_bk_st":"-2"})"},
        {Registration(code, "fits@b.c", name), ""},
        {Registration(code, "fits@b.c", "N", password), ""},
    };
    for (const auto& item : cases) {
        const size_t before = peer.Messages().size();
        ASSERT_TRUE(peer.Send(item.request + kEcho));
        const size_t expected = item.reply.empty() ? 1 : 2;
        ASSERT_TRUE(peer.WaitForMessages(before + expected)) << item.request.substr(0, 80);
        if (!item.reply.empty()) {
            EXPECT_EQ(peer.Messages()[before], item.reply) << item.request.substr(0, 80);
        }
        EXPECT_EQ(RawPeer::Member(peer.Messages()[before + expected - 1], "target"), "local")
            << item.request.substr(0, 80);
    }

    // The refused tries were no guesses: the longest fields that fit still register.
    const Text longest(AccountServer::kMaxNameBytes, 'n');
    ASSERT_TRUE(peer.Send(
        Registration(code, "fits@b.c", longest, Text(AccountServer::kMaxPasswordBytes, 'p'))));
    const size_t before = peer.Messages().size();
    ASSERT_TRUE(peer.WaitForMessages(before + 1));
    EXPECT_EQ(RawPeer::Member(peer.Messages()[before], "rg_bk_st"), "0") << peer.Messages()[before];
    EXPECT_EQ(RawPeer::Member(peer.Messages()[before], "nam"), longest);
}

TEST_F(AccountServerLimitsTest, FloodsOfHugeCodeRequestsLeaveMemoryAndLogSmall) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer keeps freed blocks to catch late uses; that would be counted as the
    // server's memory, so it keeps few here.
    environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":quarantine_size_mb=1");
#endif
    auto server = Start({}, environment);
    const qint64 pid = server->ProcessId();
    {
        RawPeer first(server->Port());
        ASSERT_FALSE(first.WaitForPtValue().empty());
    }
    const long peakBefore = StatusKiB(pid, "VmHWM");
    ASSERT_GT(peakBefore, 0);

    // 2,000 code requests with 500 KB addresses: each connection is closed part-way.
    const Text huge(500 * 1000, 'a');
    for (int i = 0; i < 2000; ++i) {
        RawPeer peer(server->Port());
        const Text pt = peer.WaitForPtValue();
        ASSERT_FALSE(pt.empty()) << i;
        // Written out by hand: the request's form is plain, and a JSON writer is slow on it.
        peer.Send(R"({"m":"cd_rt","pt_vl":")" + pt + R"(","eml":")" + huge + std::to_string(i) +
                  R"(@b.c"})");
        ASSERT_TRUE(peer.WaitForClose()) << i;
        EXPECT_LE(peer.ReceivedBytes(), 100u) << i;
    }

    // Requests that fit a message, from one connection: over-long addresses are dropped, and
    // of the fitting ones only the first gets a code while it lives.
    RawPeer one(server->Port());
    const Text pt = one.WaitForPtValue();
    std::string requests;
    for (int i = 0; i < 2000; ++i) {
        Text address = std::to_string(i) + "@b.c";
        const Text tooLong = Text(AccountServer::kMaxAddressBytes + 1 - address.size(), 'a');
        const Text fitting = Text(AccountServer::kMaxAddressBytes - address.size(), 'a');
        requests += CodeRequest(pt, tooLong + address) + CodeRequest(pt, fitting + address);
    }
    ASSERT_TRUE(one.Send(requests + kEcho));
    ASSERT_TRUE(one.WaitForMessages(2));
    EXPECT_FALSE(one.Closed());
    SyncOutput(*server);

    const long peakAfter = StatusKiB(pid, "VmHWM");
    EXPECT_LT(peakAfter - peakBefore, 32 * 1024) << "VmHWM " << peakBefore << " -> " << peakAfter;
    EXPECT_LT(StatusKiB(pid, "VmRSS"), peakBefore + 32 * 1024);
    EXPECT_EQ(CountOf(server->Output(), "code "), 2u) << server->Output().substr(0, 2000);
    const Text firstFitting = Text(AccountServer::kMaxAddressBytes - 5, 'a') + "0@b.c";
    EXPECT_NE(server->Output().find("code " + firstFitting + " "), std::string::npos);
    EXPECT_LT(server->Output().size(), 1024u);
    EXPECT_EQ(server->Errors(), "");
}

TEST_F(AccountServerLimitsTest, WrongLoginsDoNotHoldUpAGoodOne) {
    auto server = Start();
    const Text wrongLogin = Login("demo", "wrong");
    std::string thousand;
    for (int i = 0; i < 1000; ++i)
        thousand += wrongLogin;

    // 1,000 wrong logins in one go from one connection, and 1,000 more spread over 20.
    RawPeer flooder(server->Port());
    ASSERT_FALSE(flooder.WaitForPtValue().empty());
    std::vector<std::unique_ptr<RawPeer>> crowd;
    for (int i = 0; i < 20; ++i) {
        crowd.push_back(std::make_unique<RawPeer>(server->Port()));
        ASSERT_FALSE(crowd.back()->WaitForPtValue().empty());
    }
    ASSERT_TRUE(flooder.Send(thousand));
    for (auto& peer : crowd)
        ASSERT_TRUE(peer->Send(thousand.substr(0, 50 * wrongLogin.size())));

    // A fresh client is answered at once where no hashing is needed, and then for the attempt
    // it gave up waiting on and for its retry, in order; only a stall behind the flood would
    // miss the generous bound.
    QElapsedTimer timer;
    timer.start();
    RawPeer good(server->Port());
    ASSERT_FALSE(good.WaitForPtValue().empty());
    ASSERT_TRUE(good.Send(Login("demo", "typo") + Login("demo", "demo") + kEcho));
    ASSERT_TRUE(good.WaitForMessages(4, 20000)) << timer.elapsed() << " ms";
    EXPECT_EQ(RawPeer::Member(good.Messages()[1], "target"), "local");
    EXPECT_EQ(good.Messages()[2], R"({"m":"lg_bk","lg_bk_st":"-2"})");
    EXPECT_EQ(RawPeer::Member(good.Messages()[3], "lg_bk_st"), "0") << good.Messages()[3];

    // The flooder had one login at a time hashed and one waiting; the rest were dropped. A
    // login for an unknown account is answered at once when none is pending, so its "-1"
    // comes after every answer the flood will get; sent again until one is taken.
    ASSERT_TRUE(WaitUntil(
        [&] {
            flooder.Poll();
            if (std::any_of(flooder.Messages().begin(), flooder.Messages().end(),
                            [](const Text& m) { return RawPeer::Member(m, "lg_bk_st") == "-1"; }))
                return true;
            if (flooder.Messages().size() >= 3)
                flooder.Send(Login("nobody", "x"));
            return false;
        },
        kLongWaitMs));
    size_t answered = 0;
    for (size_t i = 1; RawPeer::Member(flooder.Messages()[i], "lg_bk_st") == "-2"; ++i)
        ++answered;
    EXPECT_GE(answered, 2u);
    EXPECT_LT(answered, 100u);

    // Stopping with hashes still queued ends the server at once and cleanly.
    EXPECT_TRUE(server->Stop()) << server->Errors();
}

TEST_F(AccountServerLimitsTest, IdleConnectionsAreClosedSoThatNewClientsGetIn) {
    constexpr int kIdleSeconds = 3;
    auto server = Start({"--idle-limit", QString::number(kIdleSeconds)});
    using Clock = std::chrono::steady_clock;

    // 1,000 connections that never send: the first 256 get a place, the rest are refused.
    struct Idle {
        std::unique_ptr<RawPeer> peer;
        Clock::time_point opened;
    };
    std::vector<Idle> held;
    int refused = 0;
    for (int i = 0; i < 1000; ++i) {
        const Clock::time_point opened = Clock::now();
        auto peer = std::make_unique<RawPeer>(server->Port());
        if (peer->WaitForPtValue().empty()) {
            EXPECT_EQ(peer->ReceivedBytes(), 0u);
            ++refused;
            continue;
        }
        held.push_back({std::move(peer), opened});
    }
    RawPeer newcomer(server->Port());
    const bool newcomerServed = !newcomer.WaitForPtValue().empty();
    // A place comes free only when the idle limit closed a held connection, which a slow
    // machine may reach while this runs; count those.
    size_t closedMeanwhile = 0;
    for (Idle& idle : held) {
        idle.peer->Poll();
        closedMeanwhile += idle.peer->Closed();
    }
    EXPECT_GE(held.size(), AccountServer::kMaxSessions);
    EXPECT_LE(held.size() + newcomerServed, AccountServer::kMaxSessions + closedMeanwhile);
    EXPECT_EQ(held.size() + refused, 1000u);

    // One held connection keeps talking (the heartbeat is not JSON) and keeps its place; the
    // others are closed, none before the idle limit.
    RawPeer& talker = *held.front().peer;
    Clock::time_point lastSent = held.front().opened;
    Clock::duration longestSilence{};
    for (auto it = held.begin() + 1; it != held.end(); ++it) {
        ASSERT_TRUE(WaitUntil(
            [&] {
                if (Clock::now() - lastSent > std::chrono::milliseconds(200)) {
                    longestSilence = std::max(longestSilence, Clock::now() - lastSent);
                    talker.Send("2024-01-01 00:00:00");
                    lastSent = Clock::now();
                }
                it->peer->Poll();
                return it->peer->Closed();
            },
            kLongWaitMs));
        EXPECT_GE(Clock::now() - it->opened, std::chrono::seconds(kIdleSeconds));
    }
    talker.Poll();
    longestSilence = std::max(longestSilence, Clock::now() - lastSent);
    // Only a pause of the test itself longer than the limit may have cost the talker its place.
    if (talker.Closed()) {
        EXPECT_GE(longestSilence, std::chrono::seconds(kIdleSeconds) / 2);
    }

    RawPeer late(server->Port());
    EXPECT_FALSE(late.WaitForPtValue().empty());
}

}  // namespace
}  // namespace tessarin
