/*
 * Answers each connection on a thread of its own: Serve accepts it, and Handle reads one request,
 * logs its target, waits while its path is held, replies and closes. The reply table, held paths,
 * request log, counters and stop flag are shared between these threads and the test under one
 * mutex. Held requests sleep on a condition variable that Release and the destructor signal. The
 * pipe exists to wake the accept loop, which otherwise polls without a timeout. The destructor
 * depends on its order: flag, wake-ups, joins, then closing the descriptors.
 */
#include "tests/ui/main/LocalHttpService.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <tuple>

#include "tests/support/HttpsServer.h"

namespace tessarin::testing {

namespace {

constexpr std::size_t kMaxRequestBytes = 64 * 1024;

// send may take only part of the bytes, so the loop continues from what was sent. With
// MSG_NOSIGNAL a client that has gone gives false here instead of a SIGPIPE that would end the
// test program.
bool SendAll(int fd, const Bytes& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

LocalHttpService::LocalHttpService() {
    if (::pipe(wake_) != 0)
        return;
    std::tie(listener_, port_) = BindFreePort(64);
    if (listener_ < 0)
        return;
    // Started last, because Serve reads the listener and the pipe without the lock.
    acceptor_ = std::thread([this] { Serve(); });
}

LocalHttpService::~LocalHttpService() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so a held request cannot test the flag, miss the notification and
        // then sleep for good.
        stopping_ = true;
    }
    released_.notify_all();
    if (wake_[1] >= 0)
        (void)!::write(wake_[1], "x", 1);
    // The acceptor is joined first because it is the thread that appends to connections_; after
    // that the vector no longer changes and can be walked without the lock.
    if (acceptor_.joinable())
        acceptor_.join();
    for (std::thread& connection : connections_)
        connection.join();
    for (int fd : {listener_, wake_[0], wake_[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

Text LocalHttpService::Address() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void LocalHttpService::Answer(const Text& path, int status, const Bytes& body) {
    std::lock_guard lock(mutex_);
    replies_[path] = Reply{status, body};
}

void LocalHttpService::Hold(const Text& path) {
    std::lock_guard lock(mutex_);
    held_[path] = true;
}

void LocalHttpService::Release() {
    {
        std::lock_guard lock(mutex_);
        held_.clear();
    }
    released_.notify_all();
}

std::vector<Text> LocalHttpService::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int LocalHttpService::Waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

bool LocalHttpService::Idle() const {
    std::lock_guard lock(mutex_);
    return open_ == 0;
}

void LocalHttpService::Serve() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // An interrupted poll leaves both revents at their initial 0, so the loop simply polls
        // again.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        // Tested before the listener, so stopping wins over a connection that is still pending.
        if (fds[1].revents != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        std::lock_guard lock(mutex_);
        // Counted before the thread exists, so Idle cannot report true between the accept and the
        // start of Handle.
        ++open_;
        connections_.emplace_back([this, connection] { Handle(connection); });
    }
}

bool LocalHttpService::WaitReadable(int connection) {
    for (;;) {
        // 0 means the 100 ms ran out. Data, a hangup and an error all return true, and the
        // caller's recv then tells them apart.
        pollfd fd = {connection, POLLIN, 0};
        // Woken now and then to see whether the service is stopping.
        if (::poll(&fd, 1, 100) != 0)
            return true;
        std::lock_guard lock(mutex_);
        if (stopping_)
            return false;
    }
}

void LocalHttpService::Handle(int connection) {
    Bytes request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == Bytes::npos && request.size() < kMaxRequestBytes) {
        if (!WaitReadable(connection))
            break;
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    // "GET <target> HTTP/1.1"
    const std::size_t start = request.find(' ');
    const std::size_t end = start == Bytes::npos ? start : request.find(' ', start + 1);
    if (end != Bytes::npos) {
        // For "GET /a?s=1 HTTP/1.1", start is 3 and end is 10: the target is "/a?s=1" and the path
        // "/a". The log keeps the query, while replies and holds are looked up without it.
        const Text target = request.substr(start + 1, end - start - 1);
        const Text path = target.substr(0, target.find('?'));
        Reply reply;
        bool answer = true;
        {
            std::unique_lock lock(mutex_);
            requests_.push_back(target);
            ++waiting_;
            // The wait gives up the mutex, so Answer, Hold and Release work meanwhile. The reply
            // is looked up only afterwards, so an Answer given during the hold still counts.
            released_.wait(lock, [&] { return stopping_ || !held_.count(path); });
            --waiting_;
            answer = !stopping_;
            const auto found = replies_.find(path);
            if (found != replies_.end())
                reply = found->second;
        }
        if (answer) {
            SendAll(connection,
                    "HTTP/1.1 " + std::to_string(reply.status) +
                        " Reply\r\nContent-Length: " + std::to_string(reply.body.size()) +
                        "\r\nConnection: close\r\n\r\n" + reply.body);
            // Until the client has read it all and closed its side.
            ::shutdown(connection, SHUT_WR);
            while (WaitReadable(connection) && ::recv(connection, buffer, sizeof buffer, 0) > 0) {
            }
        }
    }
    ::close(connection);
    std::lock_guard lock(mutex_);
    // Lowered after the close, so an idle service has no connection descriptor left open.
    --open_;
}

}  // namespace tessarin::testing
