#include "platform/components/ClientComponent.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tests/support/QtTestSupport.h"
#include "tests/support/RefusingPort.h"

namespace tessarin {
namespace {

using testing::WaitUntil;

// A real listening socket on 127.0.0.1 with an ephemeral port; keeps what each peer sent.
class Listener {
  public:
    Listener() {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* peer = server_.nextPendingConnection()) {
                peers_.push_back(peer);
                QObject::connect(peer, &QTcpSocket::readyRead,
                                 [this, peer] { received_ += peer->readAll().toStdString(); });
            }
        });
    }
    int Port() const { return server_.serverPort(); }
    QTcpSocket* Peer() { return peers_.empty() ? nullptr : peers_.back(); }
    bool WaitForPeer() {
        return WaitUntil([this] { return !peers_.empty(); });
    }
    const std::string& Received() const { return received_; }

  private:
    QTcpServer server_;
    std::vector<QTcpSocket*> peers_;
    std::string received_;
};

class ClientComponentTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::TestApplication(); }
};

TEST_F(ClientComponentTest, ExchangesBytesWithThePeerOnTheOwningThread) {
    Listener listener;
    ClientComponent client;
    std::vector<std::string> arrivals;
    bool onOwningThread = true;
    QObject::connect(&client, &ClientComponent::DataArrived, [&] {
        onOwningThread = onOwningThread && QThread::currentThread() == client.thread();
        arrivals.push_back(client.ClientReceivedData());
    });

    ASSERT_TRUE(client.ClientConnect("127.0.0.1", listener.Port()));
    EXPECT_TRUE(client.IsConnected());
    client.ClientSend("{\"m\":\"lg_rt\"}");
    ASSERT_TRUE(listener.WaitForPeer());
    ASSERT_TRUE(WaitUntil([&] { return listener.Received() == "{\"m\":\"lg_rt\"}"; }));

    // Bytes outside ASCII and a zero byte pass unchanged in both directions.
    const std::string bytes("\xB0\x00\xFF reply", 9);
    listener.Peer()->write(bytes.data(), static_cast<qint64>(bytes.size()));
    ASSERT_TRUE(WaitUntil([&] { return !arrivals.empty(); }));
    EXPECT_EQ(arrivals.front(), bytes);
    EXPECT_TRUE(onOwningThread);
}

TEST_F(ClientComponentTest, ConnectFromAWorkerThreadHandsTheSocketToTheOwningThread) {
    Listener listener;
    ClientComponent client;
    bool connected = false;
    std::thread worker([&] { connected = client.ClientConnect("localhost", listener.Port()); });
    worker.join();
    ASSERT_TRUE(connected);
    // Sent before the event loop ran the hand-over: still delivered.
    client.ClientSend("first");
    ASSERT_TRUE(WaitUntil([&] { return listener.Received() == "first"; }));

    bool arrivedOnOwningThread = false;
    QObject::connect(&client, &ClientComponent::DataArrived, [&] {
        arrivedOnOwningThread =
            QThread::currentThread() == client.thread() && client.ClientReceivedData() == "back";
    });
    listener.Peer()->write("back");
    EXPECT_TRUE(WaitUntil([&] { return arrivedOnOwningThread; }));
}

TEST_F(ClientComponentTest, SendWithoutAConnectionDoesNothing) {
    ClientComponent client;
    client.ClientSend("lost");
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.ClientReceivedData(), "");
}

TEST_F(ClientComponentTest, ConnectFailsForNoListenerAndBadAddresses) {
    const testing::RefusingPort refusing;
    ASSERT_GT(refusing.Port(), 0);
    const int closedPort = refusing.Port();
    struct Case {
        const char* host;
        int port;
    };
    for (const Case& c : {Case{"127.0.0.1", closedPort}, Case{"", 5701}, Case{"127.0.0.1", 0},
                          Case{"127.0.0.1", 70000}}) {
        SCOPED_TRACE(std::string(c.host) + ":" + std::to_string(c.port));
        ClientComponent client;
        EXPECT_FALSE(client.ClientConnect(c.host, c.port));
        EXPECT_FALSE(client.IsConnected());
    }
}

TEST_F(ClientComponentTest, PeerClosingRaisesDisconnectedAndEndsSending) {
    Listener listener;
    ClientComponent client;
    int disconnects = 0;
    QObject::connect(&client, &ClientComponent::Disconnected, [&] { ++disconnects; });
    ASSERT_TRUE(client.ClientConnect("127.0.0.1", listener.Port()));
    ASSERT_TRUE(listener.WaitForPeer());
    listener.Peer()->close();
    ASSERT_TRUE(WaitUntil([&] { return disconnects == 1; }));
    EXPECT_FALSE(client.IsConnected());
    client.ClientSend("after close");
    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(listener.Received(), "");
    EXPECT_EQ(disconnects, 1);
}

TEST_F(ClientComponentTest, ReconnectingReplacesTheEarlierConnectionSilently) {
    Listener first;
    Listener second;
    ClientComponent client;
    int disconnects = 0;
    QObject::connect(&client, &ClientComponent::Disconnected, [&] { ++disconnects; });
    ASSERT_TRUE(client.ClientConnect("127.0.0.1", first.Port()));
    ASSERT_TRUE(client.ClientConnect("127.0.0.1", second.Port()));
    client.ClientSend("to second");
    ASSERT_TRUE(WaitUntil([&] { return second.Received() == "to second"; }));
    EXPECT_EQ(first.Received(), "");
    EXPECT_EQ(disconnects, 0);
}

TEST_F(ClientComponentTest, KeepsWhatASlowPeerCannotTakeYetAndSendsItInOrder) {
    // A peer that accepts but does not read for now: a plain listening socket.
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listening, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 1), 0);
    ASSERT_EQ(::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length), 0);

    ClientComponent client;
    ASSERT_TRUE(client.ClientConnect("127.0.0.1", ntohs(address.sin_port)));
    const int peer = ::accept(listening, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    // Should the bytes stop coming, the reader below gives up rather than hang the test.
    timeval patience{10, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    // Far more than the socket buffers hold, in pieces whose order shows.
    std::string expected;
    for (int i = 0; expected.size() < 16u * 1024 * 1024; ++i) {
        const std::string piece = std::to_string(i) + ",";
        client.ClientSend(piece);
        expected += piece;
    }
    client.ClientSend("end");
    expected += "end";
    // The loop stays free meanwhile.
    bool ticked = false;
    QTimer::singleShot(10, [&] { ticked = true; });
    ASSERT_TRUE(WaitUntil([&] { return ticked; }));

    std::string received;
    std::thread reader([&] {
        char buffer[65536];
        while (received.size() < expected.size()) {
            const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            received.append(buffer, static_cast<size_t>(got));
        }
    });
    std::atomic<bool> done = false;
    std::thread watcher([&] {
        reader.join();
        done = true;
    });
    WaitUntil([&] { return done.load(); }, 15000);
    watcher.join();
    EXPECT_TRUE(received == expected) << received.size() << " of " << expected.size() << " bytes";
    EXPECT_TRUE(client.IsConnected());
    ::close(peer);
    ::close(listening);
}

}  // namespace
}  // namespace tessarin
