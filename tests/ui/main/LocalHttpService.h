#pragma once
// LocalHttpService: a plain HTTP service on 127.0.0.1 with a free port, standing in for the avatar
// and picture services. Each path answers as it is told: a status and a body, or nothing until
// Release (a service that takes its time, or never answers). It records the target of every
// request in arrival order. One thread per connection; it stops when the object goes.

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Types.h"

namespace tessarin::testing {

class LocalHttpService {
  public:
    LocalHttpService();
    ~LocalHttpService();
    LocalHttpService(const LocalHttpService&) = delete;
    LocalHttpService& operator=(const LocalHttpService&) = delete;

    // 0 when no port could be bound.
    int Port() const { return port_; }
    // "http://127.0.0.1:<port>", without a closing "/".
    Text Address() const;

    // GET path (the target without its query) answers status with body. Unknown paths get 404.
    void Answer(const Text& path, int status, const Bytes& body);
    // Requests for path wait, unanswered, until Release (or the service's end, which closes them).
    void Hold(const Text& path);
    // The waiting requests, and every later one, are answered.
    void Release();

    // The targets (path and query) of the requests so far, in arrival order.
    std::vector<Text> Requests() const;
    // Requests now waiting on Hold.
    int Waiting() const;
    // True once every connection so far has been closed by its client.
    bool Idle() const;

  private:
    struct Reply {
        int status = 404;
        Bytes body;
    };

    void Serve();
    void Handle(int connection);
    // Until the connection has bytes or has ended; false when the service stops first.
    bool WaitReadable(int connection);

    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::map<Text, Reply> replies_;
    std::map<Text, bool> held_;
    bool stopping_ = false;
    std::vector<Text> requests_;
    int waiting_ = 0;
    int open_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> connections_;
};

}  // namespace tessarin::testing
