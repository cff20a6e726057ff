#pragma once
// Who owns the other end of a loopback TCP connection.

#include <netinet/in.h>

#include <optional>

#include <sys/types.h>

namespace tessarin {

// The uid that owns the TCP socket with local address peer and remote address self, that is the
// peer of a connection whose own socket has address self; none when the kernel knows no such
// socket. Asks the kernel through NETLINK_SOCK_DIAG, or reads /proc/net/tcp when that fails.
std::optional<uid_t> PeerSocketOwner(const sockaddr_in& peer, const sockaddr_in& self);

// The two ways of asking, each on its own; none when that way does not know the socket.
std::optional<uid_t> PeerSocketOwnerBySocketDiag(const sockaddr_in& peer, const sockaddr_in& self);
std::optional<uid_t> PeerSocketOwnerByProcNetTcp(const sockaddr_in& peer, const sockaddr_in& self);

// True when the connected socket's peer belongs to the effective user of this process.
bool PeerIsSameUser(int descriptor);

}  // namespace tessarin
