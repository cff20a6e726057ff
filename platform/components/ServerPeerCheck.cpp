/*
 * Finds the uid that owns the far end of a local IPv4 TCP connection and compares it with this
 * process's effective uid. PeerIsSameUser reads both addresses of a connected descriptor and hands
 * them to PeerSocketOwner, which asks the kernel over netlink and turns to the text table in /proc
 * when that yields no uid. The search is for the other process's socket, so the peer's address is
 * its local side and our own address its remote side. A failed step gives an empty optional, which
 * PeerIsSameUser reports as false.
 */
#include "platform/components/ServerPeerCheck.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace tessarin {
namespace {

// Ports and addresses are compared without conversion, because both structures hold them in
// network byte order. An IPv4 address fills only the first word of the idiag arrays.
bool SameEnds(const inet_diag_sockid& id, const sockaddr_in& peer, const sockaddr_in& self) {
    return id.idiag_sport == peer.sin_port && id.idiag_dport == self.sin_port &&
           id.idiag_src[0] == peer.sin_addr.s_addr && id.idiag_dst[0] == self.sin_addr.s_addr;
}

}  // namespace

// One exact lookup (no dump) of the socket peer -> self.
std::optional<uid_t> PeerSocketOwnerBySocketDiag(const sockaddr_in& peer, const sockaddr_in& self) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
    // Limits recv to one second, so a missing answer ends in an empty result instead of a blocked
    // caller.
    timeval patience{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);

    struct {
        nlmsghdr header;
        inet_diag_req_v2 body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;
    request.body.sdiag_family = AF_INET;
    request.body.sdiag_protocol = IPPROTO_TCP;
    // With every state bit set, the request excludes no TCP state.
    request.body.idiag_states = ~0u;
    request.body.id.idiag_sport = peer.sin_port;
    request.body.id.idiag_dport = self.sin_port;
    request.body.id.idiag_src[0] = peer.sin_addr.s_addr;
    request.body.id.idiag_dst[0] = self.sin_addr.s_addr;
    // A real cookie would tie the request to one known socket; this value asks for a match by
    // addresses and ports alone.
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    // nl_pid stays zero, which addresses the message to the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::optional<uid_t> owner;
    if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) == static_cast<ssize_t>(sizeof request)) {
        alignas(nlmsghdr) char reply[8192];
        const ssize_t got = ::recv(fd, reply, sizeof reply, 0);
        std::size_t at = 0;
        const std::size_t size = got > 0 ? static_cast<std::size_t>(got) : 0;
        // Each length is checked against the bytes received before the body is read. A length
        // below the header size also ends the walk, since a zero length would never advance it.
        while (at + sizeof(nlmsghdr) <= size) {
            nlmsghdr header;
            std::memcpy(&header, reply + at, sizeof header);
            if (header.nlmsg_len < sizeof(nlmsghdr) || at + header.nlmsg_len > size)
                break;
            if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY &&
                header.nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                inet_diag_msg found;
                std::memcpy(&found, reply + at + NLMSG_HDRLEN, sizeof found);
                // The answer is compared with the ends asked for, so one about another socket,
                // such as a listener on the same port, gives no uid.
                if (SameEnds(found.id, peer, self))
                    owner = found.idiag_uid;
            }
            if (header.nlmsg_type == NLMSG_ERROR || header.nlmsg_type == NLMSG_DONE)
                break;
            // Messages start on 4-byte boundaries: one of 17 bytes puts the next at offset 20.
            at += NLMSG_ALIGN(header.nlmsg_len);
        }
    }
    ::close(fd);
    return owner;
}

// The same question put to /proc/net/tcp, whose addresses are the raw 32-bit values in hex.
std::optional<uid_t> PeerSocketOwnerByProcNetTcp(const sockaddr_in& peer, const sockaddr_in& self) {
    std::FILE* table = std::fopen("/proc/net/tcp", "re");
    if (!table)
        return std::nullopt;
    std::optional<uid_t> owner;
    char line[512];
    bool header = true;
    while (std::fgets(line, sizeof line, table)) {
        if (header) {
            header = false;
            continue;
        }
        unsigned localAddress, localPort, remoteAddress, remotePort, uid;
        // The starred fields are matched but not stored, so a full row gives five conversions; a
        // row that gives fewer is passed over.
        if (std::sscanf(line, " %*u: %8X:%4X %8X:%4X %*X %*X:%*X %*X:%*X %*X %u", &localAddress,
                        &localPort, &remoteAddress, &remotePort, &uid) != 5)
            continue;
        if (localAddress == peer.sin_addr.s_addr && localPort == ntohs(peer.sin_port) &&
            remoteAddress == self.sin_addr.s_addr && remotePort == ntohs(self.sin_port)) {
            owner = static_cast<uid_t>(uid);
            break;
        }
    }
    std::fclose(table);
    return owner;
}

std::optional<uid_t> PeerSocketOwner(const sockaddr_in& peer, const sockaddr_in& self) {
    // Tests whether a uid was found, not its value, so uid 0 counts as an answer.
    if (std::optional<uid_t> owner = PeerSocketOwnerBySocketDiag(peer, self))
        return owner;
    return PeerSocketOwnerByProcNetTcp(peer, self);
}

bool PeerIsSameUser(int descriptor) {
    sockaddr_in self{};
    sockaddr_in peer{};
    socklen_t selfLength = sizeof self;
    socklen_t peerLength = sizeof peer;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&self), &selfLength) != 0 ||
        ::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
        return false;
    // The address of an IPv6 socket would be cut to fit sockaddr_in, but its family can still be
    // read, and such a socket is turned away here.
    if (self.sin_family != AF_INET || peer.sin_family != AF_INET)
        return false;
    const std::optional<uid_t> owner = PeerSocketOwner(peer, self);
    return owner && *owner == ::geteuid();
}

}  // namespace tessarin
