#pragma once
// ClientComponent: one outgoing TCP connection whose events arrive on the thread that owns the
// component (the user-interface thread), through the Qt event loop.
//
// ClientConnect blocks until the connection stands or fails and may be called from any thread;
// the connected socket is then handed to the owning thread. ClientSend, ClientReceivedData and
// IsConnected belong to the owning thread.

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/Types.h"

class QSocketNotifier;

namespace tessarin {

class ClientComponent : public QObject {
    Q_OBJECT

  public:
    // How long ClientConnect waits for a host that neither accepts nor refuses.
    static constexpr int kConnectTimeoutMs = 10000;
    // Unsent bytes held for a peer that reads slowly or not at all. A send that would pass it is
    // dropped whole (and logged); the connection stays, and later sends go once the peer reads.
    static constexpr std::size_t kMaxPendingOutput = 16 * 1024 * 1024;

    explicit ClientComponent(QObject* parent = nullptr);
    ~ClientComponent() override;

    ClientComponent(const ClientComponent&) = delete;
    ClientComponent& operator=(const ClientComponent&) = delete;

    // Connects to host:port; true when connected. An earlier connection of this component is
    // closed without a Disconnected event. Safe to call from a worker thread.
    bool ClientConnect(const Text& host, int port);
    // Sends the text's bytes as they are; does nothing without an open connection, or when the
    // peer has left too much unread (kMaxPendingOutput).
    void ClientSend(const Text& text);
    // Exactly the bytes of the latest arrival (valid while DataArrived is handled and after).
    Bytes ClientReceivedData() const;
    // True while a connection is open.
    bool IsConnected();

  signals:
    // Bytes arrived; read them with ClientReceivedData.
    void DataArrived();
    // The open connection was closed by the peer or failed.
    void Disconnected();

  private:
    void AdoptPending();
    void OnReadable();
    void OnWritable();
    // Closes the open connection, with a Disconnected event when announce.
    void CloseOpen(bool announce);

    std::mutex pendingMutex_;  // guards pendingFd_, which a connecting thread hands over
    int pendingFd_ = -1;
    int fd_ = -1;  // the open connection's socket, -1 when none
    QSocketNotifier* reading_ = nullptr;
    QSocketNotifier* writing_ = nullptr;  // enabled only while output_ waits for the socket
    std::uint64_t serial_ = 0;            // tells the open connection from a later one
    Bytes output_;                        // bytes the socket has not taken yet, in order
    Bytes inbox_;                         // bytes read but not yet handed on
    bool delivering_ = false;             // a DataArrived is being handled
    bool ended_ = false;                  // the peer has closed its side
    Bytes received_;
};

// The operations under the names the rest of the program uses.
inline bool ClientConnect(ClientComponent& client, const Text& host, int port) {
    return client.ClientConnect(host, port);
}
inline void ClientSend(ClientComponent& client, const Text& text) {
    client.ClientSend(text);
}
inline Bytes ClientReceivedData(const ClientComponent& client) {
    return client.ClientReceivedData();
}

}  // namespace tessarin
