#include "platform/components/ClientComponent.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

#include <cstddef>
#include <string>

#include "platform/Log.h"
#include "platform/components/SocketIo.h"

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

// At most this much is read in one event, so that a flood cannot hold the loop.
constexpr std::size_t kReadPerEvent = 1024 * 1024;

}  // namespace

ClientComponent::ClientComponent(QObject* parent) : QObject(parent) {}

ClientComponent::~ClientComponent() {
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        if (pendingFd_ >= 0)
            ::close(pendingFd_);
        pendingFd_ = -1;
    }
    CloseOpen(false);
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
        // The socket must be watched on the owning thread; every owner-side operation also
        // adopts a pending connection first, so a send right after this returns is not lost.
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
    CloseOpen(false);
    PrepareStreamSocket(fd);
    fd_ = fd;
    ++serial_;
    ended_ = false;
    reading_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    writing_ = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    writing_->setEnabled(false);
    connect(reading_, &QSocketNotifier::activated, this, &ClientComponent::OnReadable);
    connect(writing_, &QSocketNotifier::activated, this, &ClientComponent::OnWritable);
}

void ClientComponent::CloseOpen(bool announce) {
    if (fd_ < 0)
        return;
    // The notifiers may be the ones whose signal is being handled: delete them later.
    for (QSocketNotifier* notifier : {reading_, writing_}) {
        notifier->setEnabled(false);
        notifier->disconnect(this);
        notifier->deleteLater();
    }
    reading_ = writing_ = nullptr;
    ::close(fd_);
    fd_ = -1;
    output_.clear();
    inbox_.clear();
    ended_ = false;
    if (announce)
        emit Disconnected();
}

void ClientComponent::ClientSend(const Text& text) {
    AdoptPending();
    if (fd_ < 0 || ended_ || text.empty())
        return;
    const bool waiting = !output_.empty();
    if (output_.size() + text.size() > kMaxPendingOutput) {
        LogFailure("drop a message of " + std::to_string(text.size()) + " bytes",
                   "the peer has left " + std::to_string(output_.size()) + " bytes unread");
        return;
    }
    output_ += text;
    if (waiting)
        return;  // the socket is full: these bytes go after the earlier ones
    // Written at once, as the caller may leave the event loop right after. A failure shows on
    // the reading side, which reports the end.
    if (WriteAvailable(fd_, output_))
        writing_->setEnabled(!output_.empty());
}

void ClientComponent::OnWritable() {
    if (fd_ < 0)
        return;
    if (!WriteAvailable(fd_, output_)) {
        CloseOpen(true);
        return;
    }
    writing_->setEnabled(!output_.empty());
}

Bytes ClientComponent::ClientReceivedData() const {
    return received_;
}

bool ClientComponent::IsConnected() {
    AdoptPending();
    return fd_ >= 0 && !ended_;
}

void ClientComponent::OnReadable() {
    if (fd_ < 0)
        return;
    const ReadOutcome outcome = ReadAvailable(fd_, inbox_, kReadPerEvent);
    if (outcome.ended) {
        ended_ = true;
        // An ended socket stays readable: stop watching it, or a nested loop would spin.
        reading_->setEnabled(false);
    }
    // A handler that runs a nested event loop may bring this back here before it returns: the
    // bytes then wait in the inbox, and the outer call hands them on after the current ones, in
    // order, once the handler returns.
    if (delivering_)
        return;
    delivering_ = true;
    const std::uint64_t serial = serial_;
    while (!inbox_.empty()) {
        received_.clear();
        received_.swap(inbox_);
        emit DataArrived();
        // A handler may have closed or replaced the connection meanwhile.
        if (serial_ != serial || fd_ < 0) {
            delivering_ = false;
            return;
        }
    }
    delivering_ = false;
    if (ended_)
        CloseOpen(true);
}

}  // namespace tessarin
