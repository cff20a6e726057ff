/*
 * Runs a ClientComponent against loopback sockets and checks connecting, sending, receiving,
 * disconnecting and what it holds for a slow peer. Most tests pair it with the Qt listener below,
 * which lives on the test thread, so peers and bytes show up there only while WaitUntil turns the
 * event loop. The last two tests use the channeltest listener and peer instead, whose bytes are
 * taken only on request, so that output piles up in the component. Signal handlers capture locals
 * of the test, and the conditions passed to WaitUntil poll them.
 */
#include "platform/components/ClientComponent.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <thread>

#include "tests/platform/components/ChannelTestSupport.h"
#include "tests/support/HttpsServer.h"
#include "tests/support/LogCapture.h"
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
            // Takes all pending connections at once, so none is left behind if several are queued
            // when the signal comes.
            while (QTcpSocket* peer = server_.nextPendingConnection()) {
                // The server is the parent of its sockets and deletes them with itself; these
                // pointers do not own them.
                peers_.push_back(peer);
                // The bytes of all peers go into one string, so a test that must tell senders
                // apart needs a listener for each.
                QObject::connect(peer, &QTcpSocket::readyRead,
                                 [this, peer] { received_ += peer->readAll().toStdString(); });
            }
        });
    }
    int Port() const { return server_.serverPort(); }
    // Gives the latest peer, or null before the first is accepted, so wait for a peer or for its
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
    // The connection names no receiver object, so the handler runs on whichever thread emits the
    // signal; that is what makes the thread check meaningful. One arrival on a wrong thread keeps
    // the flag false for good.
    QObject::connect(&client, &ClientComponent::DataArrived, [&] {
        onOwningThread = onOwningThread && QThread::currentThread() == client.thread();
        arrivals.push_back(client.ClientReceivedData());
    });

    ASSERT_TRUE(client.ClientConnect("127.0.0.1", listener.Port()));
    EXPECT_TRUE(client.IsConnected());
    client.ClientSend("{\"m\":\"lg_rt\"}");
    // The kernel completes the handshake before the listener accepts, so a successful connect does
    // not yet mean that Peer() is set.
    ASSERT_TRUE(listener.WaitForPeer());
    ASSERT_TRUE(WaitUntil([&] { return listener.Received() == "{\"m\":\"lg_rt\"}"; }));

    // Bytes outside ASCII and a zero byte pass unchanged in both directions.
    const std::string bytes("\xB0\x00\xFF reply", 9);
    // The length is passed explicitly because the second of the nine bytes is zero and would end a
    // C string.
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
    // The join blocks the owning thread, so the connect has to finish without help from its event
    // loop. It also makes reading connected afterwards free of a race.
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
    // Checked to be above zero so that the first case meets a refused port and does not repeat the
    // port 0 case.
    const int refusing = testing::RefusedPort();
    ASSERT_GT(refusing, 0);
    const int closedPort = refusing;
    struct Case {
        const char* host;
        int port;
    };
    // Port 70000 is past 65535 and would become 4464 if cut to 16 bits, so it has to be rejected
    // as a number, not merely fail to connect.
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
    // The condition never holds, so this turns the loop for the full wait and gives a late send or
    // a second signal the chance to show.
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
    // Waiting here also turns the loop after the replacement, so a Disconnected signal from the
    // first socket would have been counted by the checks below.
    ASSERT_TRUE(WaitUntil([&] { return second.Received() == "to second"; }));
    EXPECT_EQ(first.Received(), "");
    EXPECT_EQ(disconnects, 0);
}

// Waits until the peer, which reads only when asked, has taken bytes ending in ending, turning
// the event loop meanwhile so that the component goes on writing; gives every byte taken.
std::string ReadUntil(channeltest::Peer& peer, const std::string& ending) {
    // The result is ignored on purpose: on a timeout the caller gets what came so far, and its own
    // comparison fails.
    WaitUntil([&] { return peer.Received().ends_with(ending); }, 15000);
    return peer.Received();
}

TEST_F(ClientComponentTest, KeepsWhatASlowPeerCannotTakeYetAndSendsItInOrder) {
    channeltest::Listener listener;
    ClientComponent client;
    ASSERT_TRUE(client.ClientConnect("127.0.0.1", listener.Port()));
    channeltest::Peer peer = listener.Accept();
    ASSERT_TRUE(peer.IsOpen());
    // Far more than the socket buffers hold, yet below what the component holds for a peer, in
    // pieces whose order shows.
    std::string expected;
    // Stops about 1 MiB below the cap even if the kernel took nothing, which leaves room for the
    // last piece and the ending. The pieces read 0,1,2, and so on, so a lost or swapped one
    // changes the text.
    for (int i = 0; expected.size() < ClientComponent::kMaxPendingOutput - 1024 * 1024; ++i) {
        const std::string piece = std::to_string(i) + ",";
        client.ClientSend(piece);
        expected += piece;
    }
    client.ClientSend("end");
    expected += "end";
    // The loop stays free meanwhile.
    bool ticked = false;
    // The peer has read nothing yet, so a timer that fires shows that the waiting output does not
    // block the loop.
    QTimer::singleShot(10, [&] { ticked = true; });
    ASSERT_TRUE(WaitUntil([&] { return ticked; }));

    const std::string received = ReadUntil(peer, "end");
    // Compared as a bool so that a failure prints two sizes and not megabytes of text.
    EXPECT_TRUE(received == expected) << received.size() << " of " << expected.size() << " bytes";
    EXPECT_TRUE(client.IsConnected());
}

TEST_F(ClientComponentTest, APeerThatStopsReadingCostsAtMostTheCapAndMessagesStayWhole) {
    testing::LogCapture log;
    channeltest::Listener listener;
    ClientComponent client;
    ASSERT_TRUE(client.ClientConnect("127.0.0.1", listener.Port()));
    channeltest::Peer peer = listener.Accept();
    ASSERT_TRUE(peer.IsOpen());
    // Three times what is held for the peer, in messages of 1 MiB, each of its own letter.
    constexpr size_t kMessage = 1024 * 1024;
    const int messages = static_cast<int>(3 * ClientComponent::kMaxPendingOutput / kMessage);
    for (int i = 0; i < messages; ++i)
        client.ClientSend(std::string(kMessage, static_cast<char>('A' + i % 26)));
    EXPECT_FALSE(log.LinesWith({"drop a message of 1048576 bytes", "unread"}).empty());

    // Once the peer reads again, what was held arrives in whole messages, in order, and what
    // follows goes out as before.
    client.ClientSend("end");
    const std::string received = ReadUntil(peer, "end");
    // Guards the subtraction below, which would wrap around for fewer than three bytes.
    ASSERT_GE(received.size(), 3u);
    const size_t held = received.size() - 3;
    // A remainder would mean that a message was cut when the cap was reached.
    EXPECT_EQ(held % kMessage, 0u);
    EXPECT_LT(held, static_cast<size_t>(messages) * kMessage);
    // The letter follows from the position, so the messages kept must be the first ones without a
    // gap: the one at offset 2097152 has to be all C.
    for (size_t at = 0; at + kMessage <= held; at += kMessage) {
        const char letter = static_cast<char>('A' + (at / kMessage) % 26);
        // Neighbouring messages differ in their letter, so the first other byte must lie exactly
        // one message further on. After the last message that byte is the small e of the ending,
        // which matches no capital.
        ASSERT_EQ(received.find_first_not_of(letter, at), at + kMessage) << "message at " << at;
    }
    EXPECT_TRUE(client.IsConnected());
}

}  // namespace
}  // namespace tessarin
