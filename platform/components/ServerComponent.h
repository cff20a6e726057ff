#pragma once
// ServerComponent: a TCP server on 127.0.0.1 whose events arrive on the thread that owns it (the
// user-interface thread), through the Qt event loop.
//
// Connections are known by their peer's address text, "127.0.0.1:port". A connection is kept only
// when the peer socket belongs to the same user as this process; others, and any beyond
// kMaxConnections open at once, are closed at once without a byte sent and without an event.
// A connection whose peer leaves more than kMaxPendingOutput bytes unread is dropped with a
// reset, so that a peer that never reads cannot make this process hold ever more for it.

#include <QObject>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/Types.h"

class QTcpServer;

namespace tessarin {

class ServerComponent : public QObject {
    Q_OBJECT

  public:
    static constexpr int kMaxConnections = 64;
    static constexpr std::size_t kMaxPendingOutput = 16 * 1024 * 1024;

    explicit ServerComponent(QObject* parent = nullptr);
    ~ServerComponent() override;

    ServerComponent(const ServerComponent&) = delete;
    ServerComponent& operator=(const ServerComponent&) = delete;

    // Listens on 127.0.0.1:port, 0 for a free port; false when the port cannot be opened. An
    // earlier listener of this component is closed first (its connections stay).
    bool Listen(int port);
    // The port listened on; 0 when not listening.
    int Port() const;

    // The bytes of the latest arrival.
    Bytes ServerReceivedData() const { return received_; }
    // The address of the connection of the latest event ("127.0.0.1:port").
    Text ServerSenderAddress() const { return sender_; }

    // Sends the text's bytes to the connection with that address; nothing when none is open.
    // What one turn of the event loop sends to a connection is written together when the loop
    // is about to wait again (or at its next turn), rather than one write per message. When the
    // bytes would leave more than kMaxPendingOutput waiting for the socket, the connection is
    // dropped instead, with a ClientDisconnected event before this returns.
    void ServerSend(const Text& address, const Text& text);
    // Closes the connection with that address at once; no ClientDisconnected event follows.
    void CloseConnection(const Text& address);
    // Connections open now.
    int ConnectionCount() const { return static_cast<int>(connections_.size()); }
    // Bytes sent to open connections that no socket has taken yet: those of this turn and
    // those waiting for a full socket.
    std::size_t UnsentBytes() const;

  signals:
    // Bytes arrived; read them with ServerReceivedData and ServerSenderAddress.
    void DataArrived();
    // A connection was accepted; ServerSenderAddress gives it.
    void ClientConnected();
    // A connection ended other than by CloseConnection: its peer closed it, it failed, it was
    // dropped for not reading, or a new connection came from its address (the event then comes
    // before that one's ClientConnected). ServerSenderAddress gives it.
    void ClientDisconnected();

  private:
    struct Connection;

    void OnIncoming(qintptr descriptor);
    void OnReadable(Connection* connection);
    void OnWritable(Connection* connection);
    // Writes what waits for the connection; false when the connection failed.
    bool WritePending(Connection& connection);
    void FlushTurn();
    // Flushes each turn when the loop is about to wait; false when this thread has no loop.
    bool WatchLoop();
    // Closes the connection and forgets it, with a ClientDisconnected event when announce. What
    // waits for the socket still goes as far as it takes it now, unless the connection is reset:
    // then nothing waits, in this process or in the kernel.
    void Close(const Text& address, bool announce, bool reset = false);

    std::unique_ptr<QTcpServer> listener_;
    std::unordered_map<Text, std::unique_ptr<Connection>> connections_;
    std::vector<Text> sentThisTurn_;  // connections written to in this turn of the loop
    bool watchingLoop_ = false;
    QTimer flushTimer_;  // sends this turn's rest where the loop does not announce that it waits
    std::uint64_t serials_ = 0;
    Bytes received_;
    Text sender_;
};

// The operations under the names the rest of the program uses.
inline Bytes ServerReceivedData(const ServerComponent& server) {
    return server.ServerReceivedData();
}
inline Text ServerSenderAddress(const ServerComponent& server) {
    return server.ServerSenderAddress();
}
inline void ServerSend(ServerComponent& server, const Text& address, const Text& text) {
    server.ServerSend(address, text);
}

}  // namespace tessarin
