#pragma once
// Test-side peers over real TCP sockets on 127.0.0.1, driven from the test thread while the Qt
// event loop of the component under test keeps turning.

#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/components/MessageFramer.h"
#include "tests/support/HttpsServer.h"
#include "tests/support/QtTestSupport.h"

namespace tessarin::channeltest {

using testing::Pump;
using testing::TestApplication;
using testing::WaitUntil;

#ifdef TESSARIN_PEER_PROBE
// A copy of the peer probe in folder that another user may run, wherever the build folder lies;
// empty when it cannot be made.
inline QString CopyProbeForAnyUser(const QTemporaryDir& folder) {
    const QString probe = folder.filePath("probe");
    if (!folder.isValid() || !QFile::copy(TESSARIN_PEER_PROBE, probe))
        return {};
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadOther | QFile::ExeOther);
    QFile::setPermissions(probe,
                          QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    return probe;
}
#endif

inline std::string AddressText(const sockaddr_in& address) {
    char host[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(address.sin_port));
}

// One end of a TCP connection, non-blocking; what arrives is kept and cut into messages.
class Peer {
  public:
    Peer() = default;
    explicit Peer(int fd) : fd_(fd) {
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        const int noDelay = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    }
    Peer(Peer&& other) noexcept { *this = std::move(other); }
    Peer& operator=(Peer&& other) noexcept {
        if (this != &other) {
            Close();
            fd_ = other.fd_;
            other.fd_ = -1;
            received_ = std::move(other.received_);
            messages_ = std::move(other.messages_);
            framer_ = other.framer_;
            ended_ = other.ended_;
        }
        return *this;
    }
    ~Peer() { Close(); }

    // Connects to 127.0.0.1 (or host) on port; IsOpen() tells whether it worked. With a
    // localPort of 0 or more, the socket is first bound to 127.0.0.1:localPort (0: a free one)
    // with SO_REUSEADDR, so that a later connection may bind the same port again once this one
    // has ended.
    static Peer Connect(int port, const char* host = "127.0.0.1", int localPort = -1) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (localPort >= 0) {
            const int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_port = htons(static_cast<uint16_t>(localPort));
            local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
                ::close(fd);
                return Peer();
            }
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, host, &address.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return Peer();
        }
        return Peer(fd);
    }

    bool IsOpen() const { return fd_ >= 0; }
    // Ends the connection with a reset, which leaves no state behind on either side, so that the
    // same local port can connect again at once.
    void Reset() {
        const linger now{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        Close();
    }
    int LocalPort() const {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }
    void Close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    // "127.0.0.1:port" of this end.
    std::string LocalAddress() const {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        return AddressText(address);
    }

    // Sends every byte, turning the event loop while the socket is full; false when the other
    // end closed the connection first or took nothing for ten seconds.
    bool Send(std::string_view bytes) {
        QElapsedTimer timer;
        timer.start();
        while (!bytes.empty()) {
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent > 0) {
                bytes.remove_prefix(static_cast<size_t>(sent));
                timer.restart();
            } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                if (timer.elapsed() > 10000)
                    return false;
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            } else {
                return false;
            }
        }
        return true;
    }

    // Takes what has arrived so far, without waiting.
    void Drain() {
        char buffer[65536];
        while (fd_ >= 0 && !ended_) {
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got > 0) {
                const std::string_view bytes(buffer, static_cast<size_t>(got));
                received_.append(bytes);
                framer_.Feed(bytes, messages_);
            } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                ended_ = true;
            } else {
                return;
            }
        }
    }

    // Waits until count messages have arrived in all; false on timeout.
    bool WaitForMessages(size_t count, int timeoutMs = 5000) {
        return WaitUntil(
            [&] {
                Drain();
                return messages_.size() >= count;
            },
            timeoutMs);
    }
    // Waits until the other end has closed the connection; false on timeout.
    bool WaitForEnd(int timeoutMs = 5000) {
        return WaitUntil(
            [&] {
                Drain();
                return ended_;
            },
            timeoutMs);
    }

    const std::vector<std::string>& Messages() {
        Drain();
        return messages_;
    }
    const std::string& Received() {
        Drain();
        return received_;
    }
    void Forget() {
        received_.clear();
        messages_.clear();
    }

  private:
    int fd_ = -1;
    std::string received_;
    std::vector<std::string> messages_;
    MessageFramer framer_;
    bool ended_ = false;
};

// Two connections to port from one local port, one after the other, as a plugin that connects
// again may happen to get: first(peer) runs the first connection's part and ends it with Reset,
// then the later one connects from the same port and is returned. Another socket may take the
// port meanwhile (an outgoing connection of another test, or one that lingers in TIME-WAIT
// without SO_REUSEADDR); then it starts over on a fresh port. Not open when no attempt worked.
template <typename First>
Peer ConnectTwiceFromOnePort(int port, First first, int attempts = 20) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        Peer earlier = Peer::Connect(port, "127.0.0.1", 0);
        if (!earlier.IsOpen())
            continue;
        const int localPort = earlier.LocalPort();
        first(earlier);
        Peer later = Peer::Connect(port, "127.0.0.1", localPort);
        if (later.IsOpen())
            return later;
    }
    return Peer();
}

// Resident memory of this process in bytes, now ("VmRSS") or at its peak ("VmHWM"); 0 when
// /proc does not tell.
inline std::size_t ResidentBytes(const std::string& field = "VmRSS") {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray::fromStdString(field + ":");
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').front().toULongLong() * 1024;
    }
    return 0;
}

// Starts the peak ("VmHWM") over from the memory resident now.
inline void ResetPeakResidentBytes() {
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Whether the resident size tells what the code holds: AddressSanitizer keeps freed memory in
// quarantine, so there it grows with everything that passed through.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentSizeIsMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kResidentSizeIsMeaningful = false;
#else
constexpr bool kResidentSizeIsMeaningful = true;
#endif
#else
constexpr bool kResidentSizeIsMeaningful = true;
#endif

// A listening socket on 127.0.0.1 with an ephemeral port, standing in for the account server.
class Listener {
  public:
    Listener() { std::tie(fd_, port_) = testing::BindFreePort(16); }
    ~Listener() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int Port() const { return port_; }
    // The next connection that was made to it (the connect has already succeeded).
    Peer Accept() { return Peer(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)); }
    // The next connection made within timeoutMs, as a descriptor; -1 when none came.
    int AcceptWithin(int timeoutMs) {
        pollfd entry{fd_, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) <= 0)
            return -1;
        return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace tessarin::channeltest
