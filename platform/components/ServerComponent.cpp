#include "platform/components/ServerComponent.h"

#include <QAbstractEventDispatcher>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/components/ServerPeerCheck.h"
#include "platform/components/SocketIo.h"

namespace tessarin {
namespace {

// Hands each accepted descriptor to the component before anything reads from it, so that a
// refused connection is closed without a byte read or written.
class Listener : public QTcpServer {
  public:
    explicit Listener(std::function<void(qintptr)> incoming) : incoming_(std::move(incoming)) {}

  protected:
    void incomingConnection(qintptr descriptor) override { incoming_(descriptor); }

  private:
    std::function<void(qintptr)> incoming_;
};

// "host:port" of the connected socket's peer; empty when it is not IPv4.
Text PeerAddressText(int descriptor) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        peer.sin_family != AF_INET)
        return {};
    char host[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &peer.sin_addr, host, sizeof host))
        return {};
    return Text(host) + ":" + std::to_string(ntohs(peer.sin_port));
}

// At most this much is read from one connection in one event, so that one busy peer cannot
// hold the loop.
constexpr std::size_t kReadPerEvent = 1024 * 1024;
// A connection keeps a buffer this large for its next arrival; a larger one, grown by a large
// arrival, goes, or every connection that once sent much would hold up to a read's worth.
constexpr std::size_t kKeptInboxCapacity = 64 * 1024;

}  // namespace

struct ServerComponent::Connection {
    int fd = -1;
    Text address;
    QSocketNotifier* reading = nullptr;
    QSocketNotifier* writing = nullptr;
    std::uint64_t serial = 0;  // tells this connection from a later one with the same address
    Bytes output;              // bytes the socket has not taken yet
    Bytes inbox;               // bytes read but not yet handed on
    bool sentThisTurn = false;
    bool delivering = false;  // a DataArrived for this connection is being handled
    bool ended = false;       // the peer has closed its side
};

ServerComponent::ServerComponent(QObject* parent) : QObject(parent) {
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(0);
    connect(&flushTimer_, &QTimer::timeout, this, &ServerComponent::FlushTurn);
}

ServerComponent::~ServerComponent() {
    listener_.reset();
    FlushTurn();
    while (!connections_.empty())
        Close(connections_.begin()->first, false);
}

bool ServerComponent::Listen(int port) {
    listener_.reset();
    if (port < 0 || port > 65535)
        return false;
    auto listener =
        std::make_unique<Listener>([this](qintptr descriptor) { OnIncoming(descriptor); });
    if (!listener->listen(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port)))
        return false;
    listener_ = std::move(listener);
    return true;
}

int ServerComponent::Port() const {
    return listener_ && listener_->isListening() ? listener_->serverPort() : 0;
}

std::size_t ServerComponent::UnsentBytes() const {
    std::size_t unsent = 0;
    for (const auto& [address, connection] : connections_)
        unsent += connection->output.size();
    return unsent;
}

void ServerComponent::OnIncoming(qintptr descriptor) {
    const int fd = static_cast<int>(descriptor);
    if (ConnectionCount() >= kMaxConnections || !PeerIsSameUser(fd)) {
        ::close(fd);
        return;
    }
    const Text address = PeerAddressText(fd);
    if (address.empty()) {
        ::close(fd);
        return;
    }
    PrepareStreamSocket(fd);

    // An earlier connection under this address has ended, even if its end has not been read
    // yet: its owner hears of it before the new one arrives.
    if (connections_.count(address))
        Close(address, true);
    auto connection = std::make_unique<Connection>();
    Connection* raw = connection.get();
    raw->fd = fd;
    raw->address = address;
    raw->serial = ++serials_;
    raw->reading = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    raw->writing = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    raw->writing->setEnabled(false);
    connect(raw->reading, &QSocketNotifier::activated, this, [this, raw] { OnReadable(raw); });
    connect(raw->writing, &QSocketNotifier::activated, this, [this, raw] { OnWritable(raw); });
    connections_.emplace(address, std::move(connection));
    sender_ = address;
    emit ClientConnected();
}

void ServerComponent::OnReadable(Connection* connection) {
    if (ReadAvailable(connection->fd, connection->inbox, kReadPerEvent).ended) {
        connection->ended = true;
        // An ended socket stays readable: stop watching it, or a nested loop would spin.
        connection->reading->setEnabled(false);
    }
    // A handler that runs a nested event loop may bring this back here before it returns: the
    // bytes then wait in the inbox, and the outer call hands them on after the current ones,
    // so arrivals keep their order and no handler runs inside another for one connection.
    if (connection->delivering)
        return;
    connection->delivering = true;
    const Text address = connection->address;
    const std::uint64_t serial = connection->serial;
    auto stillOpen = [&] {
        auto found = connections_.find(address);
        return found != connections_.end() && found->second->serial == serial;
    };
    while (!connection->inbox.empty()) {
        received_.clear();
        received_.swap(connection->inbox);
        sender_ = address;
        emit DataArrived();
        // A handler may have closed the connection meanwhile.
        if (!stillOpen())
            return;
    }
    connection->delivering = false;
    if (connection->inbox.capacity() > kKeptInboxCapacity)
        Bytes().swap(connection->inbox);
    if (connection->ended)
        Close(address, true);
}

void ServerComponent::OnWritable(Connection* connection) {
    if (!WritePending(*connection))
        Close(connection->address, true);
}

bool ServerComponent::WritePending(Connection& connection) {
    if (!WriteAvailable(connection.fd, connection.output))
        return false;
    // The socket is full: the rest goes when it takes more.
    connection.writing->setEnabled(!connection.output.empty());
    return true;
}

void ServerComponent::ServerSend(const Text& address, const Text& text) {
    auto found = connections_.find(address);
    if (found == connections_.end() || text.empty())
        return;
    Connection& connection = *found->second;
    if (connection.output.size() + text.size() > kMaxPendingOutput) {
        // Before giving up on the peer, the socket takes what it can now.
        if (!WritePending(connection)) {
            Close(address, true);
            return;
        }
        if (connection.output.size() + text.size() > kMaxPendingOutput) {
            Close(address, true, true);
            return;
        }
    }
    const bool waiting = !connection.output.empty();
    connection.output += text;
    if (waiting)
        return;  // the socket is full, or this turn already wrote: the bytes go with the rest
    if (connection.sentThisTurn)
        return;  // the turn's first send waits for the rest
    // Everything a turn sends to a connection leaves in one write when the loop is about to
    // wait again: one system call, and one wake-up of the peer, however many messages the turn
    // relays. Should the loop not announce that it waits (a loop that only polls), a zero timer
    // sends it at the loop's next turn; unlike the write notifier, a timer costs no system call.
    if (!WatchLoop()) {
        WritePending(connection);
        return;
    }
    connection.sentThisTurn = true;
    sentThisTurn_.push_back(address);
    if (!flushTimer_.isActive())
        flushTimer_.start();
}

bool ServerComponent::WatchLoop() {
    if (watchingLoop_)
        return true;
    if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance(thread())) {
        connect(loop, &QAbstractEventDispatcher::aboutToBlock, this, &ServerComponent::FlushTurn);
        watchingLoop_ = true;
    }
    return watchingLoop_;
}

void ServerComponent::FlushTurn() {
    if (sentThisTurn_.empty())
        return;
    flushTimer_.stop();
    std::vector<Text> addresses;
    addresses.swap(sentThisTurn_);
    for (const Text& address : addresses) {
        auto found = connections_.find(address);
        if (found == connections_.end())
            continue;
        Connection& connection = *found->second;
        connection.sentThisTurn = false;
        if (!connection.output.empty() && !WritePending(connection))
            connection.writing->setEnabled(false);
    }
}

void ServerComponent::CloseConnection(const Text& address) {
    if (connections_.count(address))
        Close(address, false);
}

void ServerComponent::Close(const Text& address, bool announce, bool reset) {
    auto found = connections_.find(address);
    if (found == connections_.end())
        return;
    std::unique_ptr<Connection> connection = std::move(found->second);
    connections_.erase(found);
    // The notifiers may be the ones whose signal is being handled: delete them later.
    for (QSocketNotifier* notifier : {connection->reading, connection->writing}) {
        notifier->setEnabled(false);
        notifier->disconnect(this);
        notifier->deleteLater();
    }
    if (reset) {
        const linger now{1, 0};
        ::setsockopt(connection->fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    } else if (!connection->output.empty()) {
        // What this turn sent before the close still goes, as far as the socket takes it now.
        WriteAvailable(connection->fd, connection->output);
    }
    ::close(connection->fd);
    if (announce) {
        sender_ = address;
        emit ClientDisconnected();
    }
}

}  // namespace tessarin
