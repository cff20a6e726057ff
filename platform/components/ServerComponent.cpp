#include "platform/components/ServerComponent.h"

#include <QAbstractEventDispatcher>
#include <QHostAddress>
#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/components/ServerPeerCheck.h"

namespace tessarin {
namespace {

// Hands each accepted descriptor to the component before Qt wraps it, so that a refused
// connection is closed without ever being read from or written to.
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

}  // namespace

ServerComponent::ServerComponent(QObject* parent) : QObject(parent) {}

ServerComponent::~ServerComponent() {
    FlushPending();
    listener_.reset();
    // Sockets go before this object does, without calling back into it.
    for (auto& [address, socket] : connections_) {
        socket->disconnect(this);
        delete socket;
    }
    connections_.clear();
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
    // Messages are small and answered at once; do not hold them back.
    const int noDelay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);

    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(fd);
        return;
    }
    // An earlier connection under this address has ended, even if its event has not come yet.
    if (auto earlier = connections_.find(address); earlier != connections_.end()) {
        Drop(earlier->second);
        connections_.erase(earlier);
    }
    connections_.emplace(address, socket);
    connect(socket, &QTcpSocket::readyRead, this,
            [this, socket, address] { OnReadyRead(socket, address); });
    connect(socket, &QTcpSocket::disconnected, this,
            [this, socket, address] { OnDisconnected(socket, address); });
    sender_ = address;
    emit ClientConnected();
    // Bytes may have come before the socket was watched.
    if (socket->bytesAvailable() > 0)
        OnReadyRead(socket, address);
}

void ServerComponent::OnReadyRead(QTcpSocket* socket, const Text& address) {
    auto found = connections_.find(address);
    if (found == connections_.end() || found->second != socket)
        return;
    const QByteArray bytes = socket->readAll();
    if (bytes.isEmpty())
        return;
    received_.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    sender_ = address;
    emit DataArrived();
}

void ServerComponent::OnDisconnected(QTcpSocket* socket, const Text& address) {
    auto found = connections_.find(address);
    if (found == connections_.end() || found->second != socket)
        return;
    connections_.erase(found);
    Drop(socket);
    sender_ = address;
    emit ClientDisconnected();
}

void ServerComponent::ServerSend(const Text& address, const Text& text) {
    auto found = connections_.find(address);
    if (found == connections_.end())
        return;
    QTcpSocket* socket = found->second;
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    socket->write(text.data(), static_cast<qint64>(text.size()));
    for (const QPointer<QTcpSocket>& sent : sentThisTurn_) {
        // Written with the others of this turn; should the loop not announce that it waits,
        // the socket writes it on its own at the loop's next turn.
        if (sent == socket)
            return;
    }
    socket->flush();
    sentThisTurn_.emplace_back(socket);
    if (!watchingLoop_) {
        if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance(thread())) {
            connect(loop, &QAbstractEventDispatcher::aboutToBlock, this,
                    &ServerComponent::FlushPending);
            watchingLoop_ = true;
        }
    }
}

void ServerComponent::FlushPending() {
    if (sentThisTurn_.empty())
        return;
    std::vector<QPointer<QTcpSocket>> sockets;
    sockets.swap(sentThisTurn_);
    for (const QPointer<QTcpSocket>& socket : sockets) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            socket->flush();
    }
}

void ServerComponent::CloseConnection(const Text& address) {
    auto found = connections_.find(address);
    if (found == connections_.end())
        return;
    QTcpSocket* socket = found->second;
    connections_.erase(found);
    Drop(socket);
}

void ServerComponent::Drop(QTcpSocket* socket) {
    // The socket may be the one whose event is being handled: delete it later.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

}  // namespace tessarin
