// The two peers of the relay for comparison: a minimal epoll forwarder between each client and
// its own upstream connection. Without --json it passes bytes on as they come; with --json it
// cuts the stream into objects, parses each with RapidJSON, sets "index" on the way up (in place,
// or added at the end) and serialises each again on both ways.
//   tessarin-bench-forwarder UPSTREAM_PORT [--json]
// Prints "port N" once it listens.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/components/MessageFramer.h"

namespace {

// One socket of a forwarded pair. Add creates both sides, each naming the other's descriptor in
// peer, and CloseBoth removes both together, so while one End exists its peer does too.
struct End {
    int fd = -1;
    int peer = -1;
    bool fromClient = false;  // what is read here goes up to the server
    std::string out;          // bytes for this end not yet written
    // Cuts up what is read from this socket, so each direction keeps its own unfinished object.
    // Used with --json alone.
    tessarin::MessageFramer framer;
};

int epollFd = -1;
bool json = false;
std::unordered_map<int, std::unique_ptr<End>> ends;

// Turns off Nagle's algorithm, which could hold back a small message until earlier data is
// acknowledged and so add waiting time to the measured round trip.
void NoDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Replaces the event set of a descriptor that Add has already put into epoll. Reading stays on in
// both cases; writing switches EPOLLOUT on or off.
void Watch(End& end, bool writing) {
    epoll_event event{};
    event.events = EPOLLIN | (writing ? EPOLLOUT : 0u);
    event.data.fd = end.fd;
    ::epoll_ctl(epollFd, EPOLL_CTL_MOD, end.fd, &event);
}

void Flush(End& end) {
    while (!end.out.empty()) {
        const ssize_t sent = ::send(end.fd, end.out.data(), end.out.size(), MSG_NOSIGNAL);
        // The socket takes no more for now; the unsent rest stays at the front of out, in order,
        // for a later Flush.
        if (sent <= 0)
            break;
        end.out.erase(0, static_cast<size_t>(sent));
    }
    // EPOLLOUT is armed just while bytes wait. Epoll is level-triggered here, so leaving it on for
    // an empty queue would wake the loop again and again.
    Watch(end, !end.out.empty());
}

void Send(End& end, const std::string& bytes) {
    // If bytes were already waiting, EPOLLOUT is armed and the loop will flush, so appending is
    // enough and keeps the order. An empty queue is written at once, without a trip through epoll.
    const bool idle = end.out.empty();
    end.out += bytes;
    if (idle)
        Flush(end);
}

void CloseBoth(int fd) {
    auto found = ends.find(fd);
    if (found == ends.end())
        return;
    // Copied before the loop, as the first erase destroys the End that holds it. Callers must not
    // touch their End reference after this method.
    const int peer = found->second->peer;
    for (int each : {fd, peer}) {
        ::epoll_ctl(epollFd, EPOLL_CTL_DEL, each, nullptr);
        ::close(each);
        ends.erase(each);
    }
}

// Parses one message and writes it back in RapidJSON's compact form; text that is no JSON object
// gives an empty string, which drops it. With addIndex, {"a":1} becomes {"a":1,"index":"3"}, and
// {"index":"7","a":1} becomes {"index":"3","a":1}.
std::string Reserialise(const std::string& message, bool addIndex) {
    rapidjson::Document document;
    document.Parse(message.data(), message.size());
    if (document.HasParseError() || !document.IsObject())
        return {};
    if (addIndex) {
        auto index = document.FindMember("index");
        if (index != document.MemberEnd())
            index->value.SetString("3", document.GetAllocator());
        else
            document.AddMember("index", "3", document.GetAllocator());
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

void Add(int fd, int peer, bool fromClient) {
    auto end = std::make_unique<End>();
    end->fd = fd;
    end->peer = peer;
    end->fromClient = fromClient;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event);
    ends[fd] = std::move(end);
}

int ConnectUpstream(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The socket is still blocking here, so connect returns with the final outcome. On a
    // non-blocking socket it could return EINPROGRESS, which this test would take for a failure.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    NoDelay(fd);
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tessarin-bench-forwarder UPSTREAM_PORT [--json]\n");
        return 2;
    }
    const int upstreamPort = std::atoi(argv[1]);
    json = argc > 2 && std::strcmp(argv[2], "--json") == 0;
    std::signal(SIGPIPE, SIG_IGN);

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is 0, so the kernel picks a free one; getsockname writes it back into
    // address for the line printed below.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 1;
    epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event listening{};
    listening.events = EPOLLIN;
    listening.data.fd = listener;
    ::epoll_ctl(epollFd, EPOLL_CTL_ADD, listener, &listening);
    std::printf("port %d\n", ntohs(address.sin_port));
    // Standard output to a pipe is buffered, so without the flush a parent process waiting for the
    // port would not see it.
    std::fflush(stdout);

    std::vector<char> buffer(256 * 1024);
    epoll_event events[64];
    for (;;) {
        const int ready = ::epoll_wait(epollFd, events, 64, -1);
        // An interrupted wait leaves ready at -1; the loop below then runs zero times and the wait
        // starts again.
        if (ready < 0 && errno != EINTR)
            return 1;
        for (int i = 0; i < ready; ++i) {
            const int fd = events[i].data.fd;
            if (fd == listener) {
                const int client =
                    ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (client < 0)
                    continue;
                NoDelay(client);
                const int upstream = ConnectUpstream(upstreamPort);
                if (upstream < 0) {
                    ::close(client);
                    continue;
                }
                Add(client, upstream, true);
                Add(upstream, client, false);
                continue;
            }
            // An earlier event of the same batch may have closed this pair, which leaves an event
            // for a descriptor no longer in the map.
            auto found = ends.find(fd);
            if (found == ends.end())
                continue;
            End& end = *found->second;
            if (events[i].events & EPOLLOUT)
                Flush(end);
            // EPOLLHUP and EPOLLERR come without being asked for. They go on to recv, whose 0 or
            // error then closes the pair.
            if (!(events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)))
                continue;
            const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                CloseBoth(fd);
                continue;
            }
            if (got < 0)
                continue;
            End& peer = *ends[end.peer];
            const std::string_view bytes(buffer.data(), static_cast<size_t>(got));
            if (!json) {
                Send(peer, std::string(bytes));
                continue;
            }
            // The objects completed by one read are joined into a single Send, and a read that
            // completes none sends nothing.
            std::vector<std::string> messages;
            end.framer.Feed(bytes, messages);
            std::string out;
            for (const std::string& message : messages)
                out += Reserialise(message, end.fromClient);
            if (!out.empty())
                Send(peer, out);
        }
    }
}
