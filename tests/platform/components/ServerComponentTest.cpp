#include "platform/components/ServerComponent.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/platform/components/ChannelTestSupport.h"

namespace tessarin {
namespace {

using channeltest::Peer;
using channeltest::WaitUntil;

struct Event {
    std::string kind;
    std::string address;
    std::string bytes;
};

// A server on an ephemeral port that records its events.
class ServerComponentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        channeltest::TestApplication();
        ASSERT_TRUE(server_.Listen(0));
        ASSERT_GT(server_.Port(), 0);
        auto record = [this](const char* kind, bool withBytes) {
            onOwningThread_ = onOwningThread_ && QThread::currentThread() == server_.thread();
            events_.push_back({kind, server_.ServerSenderAddress(),
                               withBytes ? server_.ServerReceivedData() : std::string()});
        };
        QObject::connect(&server_, &ServerComponent::DataArrived,
                         [record] { record("data", true); });
        QObject::connect(&server_, &ServerComponent::ClientConnected,
                         [record] { record("connected", false); });
        QObject::connect(&server_, &ServerComponent::ClientDisconnected,
                         [record] { record("disconnected", false); });
    }

    Peer ConnectPeer() {
        const int before = server_.ConnectionCount();
        Peer peer = Peer::Connect(server_.Port());
        EXPECT_TRUE(peer.IsOpen());
        EXPECT_TRUE(WaitUntil([&] { return server_.ConnectionCount() == before + 1; }));
        return peer;
    }

    // The bytes that arrived from address, all arrivals joined.
    std::string DataFrom(const std::string& address) const {
        std::string bytes;
        for (const Event& event : events_) {
            if (event.kind == "data" && event.address == address)
                bytes += event.bytes;
        }
        return bytes;
    }

    bool HasEvent(const std::string& kind, const std::string& address) const {
        for (const Event& event : events_) {
            if (event.kind == kind && event.address == address)
                return true;
        }
        return false;
    }

    ServerComponent server_;
    std::vector<Event> events_;
    bool onOwningThread_ = true;
};

TEST_F(ServerComponentTest, ListensOnTheLoopbackAddressOnly) {
    Peer loopback = Peer::Connect(server_.Port());
    EXPECT_TRUE(loopback.IsOpen());
    // 127.0.0.2 lies on the loopback interface too, but the server is bound to 127.0.0.1.
    Peer other = Peer::Connect(server_.Port(), "127.0.0.2");
    EXPECT_FALSE(other.IsOpen());

    ServerComponent second;
    EXPECT_FALSE(second.Listen(server_.Port()));
    EXPECT_EQ(second.Port(), 0);
    EXPECT_FALSE(second.Listen(70000));
}

TEST_F(ServerComponentTest, NamesEachConnectionByItsPeerAddress) {
    Peer first = ConnectPeer();
    Peer second = ConnectPeer();
    const std::string firstAddress = first.LocalAddress();
    const std::string secondAddress = second.LocalAddress();
    ASSERT_EQ(firstAddress.rfind("127.0.0.1:", 0), 0u);
    EXPECT_TRUE(HasEvent("connected", firstAddress));
    EXPECT_TRUE(HasEvent("connected", secondAddress));

    // Bytes outside ASCII and a zero byte arrive as they were sent.
    const std::string bytes("{\"a\":\"\xE4\xBD\xA0\"}\0x", 13);
    ASSERT_TRUE(first.Send(bytes));
    ASSERT_TRUE(second.Send("from second"));
    ASSERT_TRUE(WaitUntil([&] {
        return DataFrom(firstAddress) == bytes && DataFrom(secondAddress) == "from second";
    }));

    server_.ServerSend(secondAddress, "to second");
    server_.ServerSend("127.0.0.1:1", "to nobody");
    server_.ServerSend("", "to nobody");
    server_.ServerSend(firstAddress, "to first");
    ASSERT_TRUE(WaitUntil([&] { return first.Received() == "to first"; }));
    ASSERT_TRUE(WaitUntil([&] { return second.Received() == "to second"; }));
    EXPECT_TRUE(onOwningThread_);
}

TEST_F(ServerComponentTest, ReportsAClosedConnectionAndSendsNothingToIt) {
    Peer peer = ConnectPeer();
    const std::string address = peer.LocalAddress();
    peer.Close();
    ASSERT_TRUE(WaitUntil([&] { return HasEvent("disconnected", address); }));
    EXPECT_EQ(server_.ConnectionCount(), 0);
    server_.ServerSend(address, "late");  // no connection: nothing happens

    // Closing from this side ends the connection without an event.
    Peer other = ConnectPeer();
    const std::string otherAddress = other.LocalAddress();
    // What was sent just before the close still arrives.
    server_.ServerSend(otherAddress, "last words");
    server_.CloseConnection(otherAddress);
    EXPECT_EQ(server_.ConnectionCount(), 0);
    ASSERT_TRUE(other.WaitForEnd());
    EXPECT_EQ(other.Received(), "last words");
    channeltest::Pump(50);
    EXPECT_FALSE(HasEvent("disconnected", otherAddress));
}

TEST_F(ServerComponentTest, HoldsAtMostSixtyFourConnections) {
    std::vector<Peer> peers;
    for (int i = 0; i < ServerComponent::kMaxConnections; ++i)
        peers.push_back(ConnectPeer());
    ASSERT_EQ(server_.ConnectionCount(), ServerComponent::kMaxConnections);

    Peer extra = Peer::Connect(server_.Port());
    ASSERT_TRUE(extra.IsOpen());  // the kernel accepts; the server then closes it
    ASSERT_TRUE(extra.WaitForEnd());
    EXPECT_TRUE(extra.Received().empty());
    EXPECT_FALSE(HasEvent("connected", extra.LocalAddress()));
    EXPECT_EQ(server_.ConnectionCount(), ServerComponent::kMaxConnections);

    // The ones held still work, and a freed place is taken again.
    server_.ServerSend(peers.back().LocalAddress(), "still here");
    ASSERT_TRUE(WaitUntil([&] { return peers.back().Received() == "still here"; }));
    const std::string leaving = peers.front().LocalAddress();
    peers.front().Close();
    ASSERT_TRUE(WaitUntil([&] { return HasEvent("disconnected", leaving); }));
    Peer late = ConnectPeer();
    EXPECT_TRUE(HasEvent("connected", late.LocalAddress()));
}

// Turns the running loop (exec, as the program does) until done() holds or five seconds passed.
template <typename Done>
bool RunLoopUntil(Done done) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    check.start(1);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

TEST_F(ServerComponentTest, SendsWhatOneTurnSendsInOrder) {
    // Many sends from one event, as the relay makes when one arrival holds many messages.
    std::string expected;
    for (int i = 0; i < 200; ++i)
        expected += "{\"n\":\"" + std::to_string(i) + "\"}";
    QObject::connect(&server_, &ServerComponent::DataArrived, [this] {
        for (int i = 0; i < 200; ++i)
            server_.ServerSend(server_.ServerSenderAddress(),
                               "{\"n\":\"" + std::to_string(i) + "\"}");
    });
    Peer peer = ConnectPeer();
    ASSERT_TRUE(peer.Send("go"));
    EXPECT_TRUE(RunLoopUntil([&] { return peer.Received().size() >= expected.size(); }));
    EXPECT_EQ(peer.Received(), expected);
    // And once more while the test only polls the loop.
    ASSERT_TRUE(peer.Send("again"));
    ASSERT_TRUE(WaitUntil([&] { return peer.Received().size() >= 2 * expected.size(); }));
    EXPECT_EQ(peer.Received(), expected + expected);
}

TEST_F(ServerComponentTest, HandsOnInOrderWhileAHandlerRunsANestedLoop) {
    // The first arrival's handler waits in a nested event loop, as a modal box does; what comes
    // meanwhile is handed on after it returns, in order, and never inside it.
    std::string delivered;
    int depth = 0;
    int deepest = 0;
    Peer* sender = nullptr;
    QObject::connect(&server_, &ServerComponent::DataArrived, [&] {
        ++depth;
        deepest = std::max(deepest, depth);
        delivered += server_.ServerReceivedData();
        if (delivered == "first") {
            sender->Send("second");
            QEventLoop nested;
            QTimer::singleShot(100, &nested, &QEventLoop::quit);
            nested.exec();
        }
        --depth;
    });
    Peer peer = ConnectPeer();
    sender = &peer;
    ASSERT_TRUE(peer.Send("first"));
    ASSERT_TRUE(WaitUntil([&] { return delivered == "firstsecond"; }));
    EXPECT_EQ(deepest, 1);

    // A peer that ends while a handler waits is reported once the handler is done.
    peer.Close();
    ASSERT_TRUE(WaitUntil([&] { return server_.ConnectionCount() == 0; }));
    const std::string address = events_.front().address;
    EXPECT_TRUE(HasEvent("disconnected", address));
}

TEST_F(ServerComponentTest, KeepsWhatTheSocketCannotTakeYet) {
    Peer slow = ConnectPeer();
    Peer other = ConnectPeer();
    // Far more than the socket buffers hold while the peer does not read, but with what follows
    // still within what a connection may leave waiting.
    std::string large;
    for (int i = 0; large.size() < ServerComponent::kMaxPendingOutput - 32; ++i)
        large += std::to_string(i) + ",";
    server_.ServerSend(slow.LocalAddress(), large);
    server_.ServerSend(slow.LocalAddress(), "end");
    // The loop stays free for other connections meanwhile.
    server_.ServerSend(other.LocalAddress(), "quick");
    ASSERT_TRUE(WaitUntil([&] { return other.Received() == "quick"; }));
    ASSERT_TRUE(WaitUntil([&] { return slow.Received().size() >= large.size() + 3; }, 10000));
    EXPECT_TRUE(slow.Received() == large + "end");
}

// The most of one connection's bytes that the kernel can hold on loopback: the largest send
// buffer of one end and the largest receive buffer of the other.
std::size_t KernelBufferBound() {
    auto largest = [](const char* path) -> std::size_t {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 32u * 1024 * 1024;
        return file.readAll().simplified().split(' ').back().toULongLong();
    };
    return largest("/proc/sys/net/ipv4/tcp_wmem") + largest("/proc/sys/net/ipv4/tcp_rmem");
}

TEST_F(ServerComponentTest, DropsAPeerThatLeavesTooMuchUnread) {
    Peer stalled = ConnectPeer();
    Peer reader = ConnectPeer();
    const std::string address = stalled.LocalAddress();
    const std::string chunk(256 * 1024, 'x');
    // Without a bound the loop below would run to its end; with it, what the component holds
    // stays within the cap, and the rest of what was offered lies in the kernel.
    const std::size_t bound =
        ServerComponent::kMaxPendingOutput + KernelBufferBound() + chunk.size();
    std::size_t offered = 0;
    while (!HasEvent("disconnected", address) && offered <= bound) {
        server_.ServerSend(address, chunk);
        offered += chunk.size();
    }
    ASSERT_TRUE(HasEvent("disconnected", address)) << offered << " bytes offered";
    EXPECT_GT(offered, ServerComponent::kMaxPendingOutput) << "dropped before the cap";
    EXPECT_EQ(server_.ConnectionCount(), 1);
    ASSERT_TRUE(stalled.WaitForEnd());

    // Nothing more goes to it; the reader is served as before.
    server_.ServerSend(address, "late");
    server_.ServerSend(reader.LocalAddress(), "still served");
    ASSERT_TRUE(WaitUntil([&] { return reader.Received() == "still served"; }));
    EXPECT_EQ(std::count_if(events_.begin(), events_.end(),
                            [&](const Event& event) { return event.address == address; }),
              2);
}

TEST_F(ServerComponentTest, ReportsAnEndedConnectionBeforeALaterOneFromItsAddress) {
    // The earlier connection ends and the later one arrives before the loop turns, so the server
    // meets both at once; whichever it takes first, its owner hears of the end first.
    Peer later = channeltest::ConnectTwiceFromOnePort(server_.Port(), [&](Peer& earlier) {
        EXPECT_TRUE(WaitUntil([&] { return HasEvent("connected", earlier.LocalAddress()); }));
        earlier.Reset();
    });
    ASSERT_TRUE(later.IsOpen());
    const std::string address = later.LocalAddress();
    std::vector<std::string> kinds;
    ASSERT_TRUE(WaitUntil([&] {
        kinds.clear();
        for (const Event& event : events_) {
            if (event.address == address)
                kinds.push_back(event.kind);
        }
        return kinds.size() >= 3;
    }));
    EXPECT_EQ(kinds, (std::vector<std::string>{"connected", "disconnected", "connected"}));
    EXPECT_EQ(server_.ConnectionCount(), 1);
    server_.ServerSend(address, "to the later one");
    ASSERT_TRUE(WaitUntil([&] { return later.Received() == "to the later one"; }));
}

// Runs the probe program, as the given user when one is given, while the event loop turns.
int RunProbe(const QString& probe, int port, const QStringList& asUser) {
    QProcess process;
    const QString portText = QString::number(port);
    if (asUser.isEmpty())
        process.start(probe, {portText});
    else
        process.start(QStringLiteral("setpriv"), asUser + QStringList{probe, portText});
    if (!process.waitForStarted(5000))
        return -1;
    if (!WaitUntil([&] { return process.state() == QProcess::NotRunning; }, 10000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

TEST_F(ServerComponentTest, RefusesAConnectionFromAnotherUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "running a peer under another user needs root; run the tests as root";
    // The server answers whatever a connection sends, so an accepted probe hears back.
    QObject::connect(&server_, &ServerComponent::DataArrived, [this] {
        server_.ServerSend(server_.ServerSenderAddress(), "{\"local_mode\":\"return_userdata\"}");
    });
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString probe = channeltest::CopyProbeForAnyUser(folder);
    ASSERT_FALSE(probe.isEmpty());

    EXPECT_EQ(RunProbe(probe, server_.Port(), {}), 1) << "same user: accepted and answered";
    EXPECT_EQ(RunProbe(probe, server_.Port(), {"--reuid=65534", "--regid=65534", "--clear-groups"}),
              0)
        << "another user: closed without a reply";
    EXPECT_TRUE(WaitUntil([&] { return server_.ConnectionCount() == 0; }));
    int accepted = 0;
    for (const Event& event : events_)
        accepted += event.kind == "connected";
    EXPECT_EQ(accepted, 1);
}

}  // namespace
}  // namespace tessarin
