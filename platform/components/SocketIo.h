#pragma once
// The system calls that the client and server components make on a connected, non-blocking TCP
// socket, shared so that both read, write and give up on a socket alike.

#include <cstddef>

#include "platform/Types.h"

namespace tessarin {

// Makes the socket non-blocking and turns off the delayed sending of small segments: messages
// are small and each is awaited.
void PrepareStreamSocket(int fd);

struct ReadOutcome {
    std::size_t taken = 0;  // bytes appended
    bool ended = false;     // the peer closed its side, or the socket failed
};

// Appends what the socket holds to inbox, up to about limit bytes, without waiting.
ReadOutcome ReadAvailable(int fd, Bytes& inbox, std::size_t limit);

// Writes as much of output as the socket takes now and removes it from output; what is left
// waits for the socket to take more. False when the socket failed (output is then cleared).
bool WriteAvailable(int fd, Bytes& output);

}  // namespace tessarin
