/*
 * Moves bytes between a TCP socket and memory buffers, taking "would block" as a normal stop and
 * other errors, except an interrupted call, as the end of the socket. Both loops count on the
 * non-blocking mode that PrepareStreamSocket sets; without it recv or send could wait.
 */
#include "platform/components/SocketIo.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <cerrno>

namespace tessarin {

void PrepareStreamSocket(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const int noDelay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
}

ReadOutcome ReadAvailable(int fd, Bytes& inbox, std::size_t limit) {
    char buffer[64 * 1024];
    ReadOutcome outcome;
    // The limit is tested before each recv, so it can be overrun by less than one buffer: with a
    // limit of 100000, two full reads take 131072 bytes.
    while (outcome.taken < limit) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            inbox.append(buffer, static_cast<std::size_t>(got));
            outcome.taken += static_cast<std::size_t>(got);
            // A short read means the socket is empty for now; asking again would only say so.
            if (static_cast<std::size_t>(got) < sizeof buffer)
                break;
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            outcome.ended = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            break;
        }
    }
    return outcome;
}

bool WriteAvailable(int fd, Bytes& output) {
    std::size_t written = 0;
    bool failed = false;
    while (written < output.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; otherwise SIGPIPE
        // would by default end the process.
        const ssize_t sent =
            ::send(fd, output.data() + written, output.size() - written, MSG_NOSIGNAL);
        if (sent > 0) {
            written += static_cast<std::size_t>(sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else {
            failed = sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
            break;
        }
    }
    if (failed) {
        output.clear();
        return false;
    }
    if (written == output.size())
        output.clear();
    else
        output.erase(0, written);
    return true;
}

}  // namespace tessarin
