/*
 * Drives a ClientComponent against real loopback sockets and checks what reaches each end. A
 * Listener accepts connections and gathers the bytes its peers send, while DataArrived and
 * Disconnected report the client's side. Both ends live on the test's thread, so nothing is
 * accepted or read at the listener until WaitUntil lets Qt deliver events. A test therefore
 * connects, waits for the peer or its bytes, and then writes back through Peer().
 */
#include "platform/components/ClientComponent.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <thread>

#include "tests/support/QtTestSupport.h"

namespace tessarin {
namespace {

using testing::WaitUntil;

// A real listening socket on 127.0.0.1 with an ephemeral port; keeps what each peer sent.
class Listener {
  public:
    Listener() {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // One signal can stand for several queued connections, so the loop runs until the
            // queue is empty.
            while (QTcpSocket* peer = server_.nextPendingConnection()) {
                peers_.push_back(peer);
                QObject::connect(peer, &QTcpSocket::readyRead,
                                 [this, peer] { received_ += peer->readAll().toStdString(); });
            }
        });
    }
    int Port() const { return server_.serverPort(); }
    // The latest accepted connection, or null until events have run. Wait for the peer or for its
    // bytes before using the result.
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
    // A lambda connected without a context object runs in the thread that emits the signal, so
    // currentThread() here shows where the component raised it.
    QObject::connect(&client, &ClientComponent::DataArrived, [&] {
        // ANDed with the earlier result: one arrival on a wrong thread keeps the flag false. It
        // starts true, so the wait for a first arrival below is what gives the check meaning.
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
    // join() blocks the owning thread, so the connect has to succeed without that thread's event
    // loop. The system completes the TCP handshake for a listening socket even before the listener
    // accepts it.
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
    int closedPort;
    {
        // Listening on port 0 gets a free port from the system. The server is destroyed at the end
        // of the block, which leaves a port number that nobody listens on.
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        closedPort = server.serverPort();
    }
    struct Case {
        const char* host;
        int port;
    };
    // Covers a refused connection, an empty host and ports outside 1 to 65535. Cut to 16 bits,
    // 70000 would turn into 4464, so the range has to be checked on the full int.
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
    // The condition never holds, so this runs for the whole time limit and gives a late send or a
    // second Disconnected the chance to show up.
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
    // Both listeners stay open, so the first connection ends because the client replaces it.
    // Disconnected is kept for a peer that closes, hence the count of 0 below.
    ASSERT_TRUE(client.ClientConnect("127.0.0.1", second.Port()));
    client.ClientSend("to second");
    ASSERT_TRUE(WaitUntil([&] { return second.Received() == "to second"; }));
    EXPECT_EQ(first.Received(), "");
    EXPECT_EQ(disconnects, 0);
}

}  // namespace
}  // namespace tessarin
