#include "platform/components/ClientComponent.h"

#include <QMetaObject>
#include <QThread>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

#include <string>

namespace tessarin {
namespace {

// Waits for a non-blocking connect to finish; true when it succeeded.
bool FinishConnect(int fd, int timeoutMs) {
    pollfd entry{fd, POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return false;
    return error == 0;
}

// A connected socket to host:port, or -1.
int OpenConnection(const Text& host, int port, int timeoutMs) {
    if (host.empty() || port <= 0 || port > 65535)
        return -1;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0)
        return -1;
    int connected = -1;
    for (addrinfo* item = found; item != nullptr && connected < 0; item = item->ai_next) {
        int fd = ::socket(item->ai_family, item->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          item->ai_protocol);
        if (fd < 0)
            continue;
        bool ok = ::connect(fd, item->ai_addr, item->ai_addrlen) == 0;
        if (!ok && errno == EINPROGRESS)
            ok = FinishConnect(fd, timeoutMs);
        if (ok) {
            connected = fd;
        } else {
            ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    return connected;
}

}  // namespace

ClientComponent::ClientComponent(QObject* parent) : QObject(parent) {}

ClientComponent::~ClientComponent() {
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        if (pendingFd_ >= 0)
            ::close(pendingFd_);
        pendingFd_ = -1;
    }
    if (socket_) {
        socket_->disconnect(this);
        delete socket_.data();
    }
}

bool ClientComponent::ClientConnect(const Text& host, int port) {
    const int fd = OpenConnection(host, port, kConnectTimeoutMs);
    if (fd < 0)
        return false;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        if (pendingFd_ >= 0)
            ::close(pendingFd_);
        pendingFd_ = fd;
    }
    if (QThread::currentThread() == thread()) {
        AdoptPending();
    } else {
        // The socket must live on the owning thread; every owner-side operation also adopts a
        // pending connection first, so a send right after this returns is not lost.
        QMetaObject::invokeMethod(
            this, [this] { AdoptPending(); }, Qt::QueuedConnection);
    }
    return true;
}

void ClientComponent::AdoptPending() {
    int fd;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        fd = pendingFd_;
        pendingFd_ = -1;
    }
    if (fd < 0)
        return;
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
    }
    auto* socket = new QTcpSocket(this);
    connect(socket, &QTcpSocket::readyRead, this, &ClientComponent::OnReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &ClientComponent::OnDisconnected);
    if (!socket->setSocketDescriptor(fd)) {
        ::close(fd);
        delete socket;
        socket_ = nullptr;
        return;
    }
    // Messages are small and each one is awaited: send them at once, not after a delayed ack.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket_ = socket;
}

void ClientComponent::ClientSend(const Text& text) {
    AdoptPending();
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState)
        return;
    socket_->write(text.data(), static_cast<qint64>(text.size()));
    // Hand the bytes to the system now: the caller may leave the event loop right after.
    socket_->flush();
}

Bytes ClientComponent::ClientReceivedData() const {
    return received_;
}

bool ClientComponent::IsConnected() {
    AdoptPending();
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

void ClientComponent::OnReadyRead() {
    // A socket does not announce again bytes that reach it while a handler of its announcement
    // runs a nested event loop (a modal box, an animation that waits), so keep reading until
    // nothing is left; otherwise those bytes would wait for the next arrival.
    while (socket_ && socket_->bytesAvailable() > 0) {
        const QByteArray bytes = socket_->readAll();
        received_.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
        emit DataArrived();
    }
}

void ClientComponent::OnDisconnected() {
    if (socket_) {
        socket_->disconnect(this);
        socket_->deleteLater();
        socket_ = nullptr;
    }
    emit Disconnected();
}

}  // namespace tessarin
