// A plugin-side peer run as a separate process (under another user by the tests): connects to
// 127.0.0.1:port, registers, and tells by its exit code what the host did.
//   0: the host closed the connection without sending a byte
//   1: the host sent something back
//   2: the connection could not be made
//   3: nothing happened within three seconds

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return 2;
    const char registration[] = R"({"$plugin":"probe","target":"client","local_mode":"$connect"})";
    ::send(fd, registration, std::strlen(registration), MSG_NOSIGNAL);
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 3000) <= 0)
        return 3;
    char byte;
    const ssize_t got = ::recv(fd, &byte, 1, 0);
    return got > 0 ? 1 : 0;
}
