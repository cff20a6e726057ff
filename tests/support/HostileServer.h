#pragma once
// HostileHttpServer: a plain HTTP server on 127.0.0.1 with a free port that answers every request
// the way a hostile repository would: a body that never ends, one that announces more than it
// will ever be allowed, or one that trickles. The test nginx passes it on over HTTPS (Location()),
// so the client meets it as the repository. One connection at a time, on a thread of its own; it
// stops when the object goes.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/Types.h"

namespace tessarin::testing {

class HostileHttpServer {
  public:
    enum class Body {
        Endless,    // 200 without a length, then bytes until the client goes
        Announced,  // 200 announcing announcedBytes, then bytes until the client goes
        Trickle,    // 200 announcing 1 MiB, then one byte every 500 ms
    };

    explicit HostileHttpServer(Body body, std::uint64_t announcedBytes = 0);
    ~HostileHttpServer();
    HostileHttpServer(const HostileHttpServer&) = delete;
    HostileHttpServer& operator=(const HostileHttpServer&) = delete;

    // 0 when no port could be bound.
    int Port() const { return port_; }
    // An nginx location that passes requests for urlPath (a path from the server's root) to
    // this server as they come, unbuffered.
    Text Location(const Text& urlPath) const;
    // Requests answered so far.
    int Requests() const { return requests_; }

  private:
    void Serve();
    void Answer(int connection);
    bool SendAll(int connection, const char* data, size_t size);
    bool Stopping();

    Body body_;
    std::uint64_t announced_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> requests_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

// A gzip stream (RFC 1952) that inflates to bytes zero bytes: a few hundred bytes per MiB.
Bytes GzipOfZeros(std::uint64_t bytes);

}  // namespace tessarin::testing
