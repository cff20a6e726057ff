/*
 * Serves deliberately awkward HTTP bodies from a background thread, and builds gzip data that
 * inflates to a huge run of zeros. The constructor binds a port and starts Serve(), which accepts
 * one connection at a time and hands it to Answer(). Whatever may block does so for a short
 * interval or waits on wake_, and then looks at stop_, so the destructor can end the thread even
 * while a client is still reading.
 */
#include "tests/support/HostileServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <tuple>

#include "platform/TextConvert.h"
#include "tests/support/HttpsServer.h"

namespace tessarin::testing {

namespace {

constexpr size_t kBlock = 64 * 1024;

}  // namespace

HostileHttpServer::HostileHttpServer(Body body, std::uint64_t announcedBytes)
    : body_(body), announced_(announcedBytes) {
    // On failure listener_ is -1 and port_ is 0, and no thread starts; the destructor copes with
    // both cases.
    std::tie(listener_, port_) = BindFreePort(8);
    if (listener_ < 0)
        return;
    thread_ = std::thread([this] { Serve(); });
}

HostileHttpServer::~HostileHttpServer() {
    {
        // Set under the mutex so that Answer() cannot miss the notification between testing stop_
        // and going to sleep.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    // Closed after the join, because Serve() polls and accepts on this descriptor until it
    // returns.
    if (listener_ >= 0)
        close(listener_);
}

Text HostileHttpServer::Location(const Text& urlPath) const {
    return "location = " + urlPath + " { proxy_pass http://127.0.0.1:" + ConvertToText(port_) +
           "; proxy_buffering off; }\n";
}

bool HostileHttpServer::Stopping() {
    std::lock_guard lock(mutex_);
    return stop_;
}

void HostileHttpServer::Serve() {
    while (!Stopping()) {
        // The 50 ms limit bounds how long an idle server takes to notice stop_.
        pollfd waiting{listener_, POLLIN, 0};
        if (poll(&waiting, 1, 50) <= 0)
            continue;
        int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        // Sends give up now and then to look at the stop flag.
        timeval interval{0, 100 * 1000};
        setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &interval, sizeof interval);
        Answer(connection);
        close(connection);
    }
}

// Sends all of data, going on after partial sends. False means that the server is stopping or the
// connection has failed, and the caller should drop the connection.
bool HostileHttpServer::SendAll(int connection, const char* data, size_t size) {
    while (size > 0) {
        if (Stopping())
            return false;
        // Without MSG_NOSIGNAL, a client that hangs up would raise SIGPIPE, which by default ends
        // the whole test program.
        ssize_t n = send(connection, data, size, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void HostileHttpServer::Answer(int connection) {
    // The request's head, read up to its end (or 64 KiB); what it asks does not matter.
    Text request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == Text::npos && request.size() < 65536) {
        // Polling first matters because the connection has only a send timeout: a bare recv could
        // block and hold up the destructor.
        pollfd readable{connection, POLLIN, 0};
        if (Stopping())
            return;
        if (poll(&readable, 1, 50) <= 0)
            continue;
        ssize_t n = recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        request.append(buffer, static_cast<size_t>(n));
    }
    // Counted once the head is read and before anything is sent, so a client that leaves during
    // the body still counts.
    ++requests_;
    Text head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
    if (body_ == Body::Announced)
        head += "Content-Length: " + ConvertToText(static_cast<std::int64_t>(announced_)) + "\r\n";
    // At one byte every 500 ms, 1048576 bytes would take 524288 seconds, about six days.
    if (body_ == Body::Trickle)
        head += "Content-Length: 1048576\r\n";
    head += "Connection: close\r\n\r\n";
    if (!SendAll(connection, head.data(), head.size()))
        return;
    if (body_ == Body::Trickle) {
        // The pace is the hostile part: slow enough to keep a request alive for ever.
        for (;;) {
            if (!SendAll(connection, " ", 1))
                return;
            // Waits on wake_ rather than sleeping, so that stopping need not sit out the 500 ms.
            std::unique_lock lock(mutex_);
            if (wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return stop_; }))
                return;
        }
    }
    // Endless and Announced share this loop. It ignores the announced length and runs until
    // SendAll() fails.
    const Text block(kBlock, ' ');
    while (SendAll(connection, block.data(), block.size())) {
    }
}

// Window bits of 15 + 16 ask zlib for the largest window and a gzip wrapper. Returns empty bytes
// when zlib reports an error; for 0 bytes the result is a valid stream that inflates to nothing.
Bytes GzipOfZeros(std::uint64_t bytes) {
    z_stream stream{};
    // Run-length matching: zeros compress about a thousand to one, and fast.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 9, Z_RLE) != Z_OK)
        return {};
    const Bytes zeros(1 << 20, '\0');
    Bytes out;
    char buffer[1 << 16];
    std::uint64_t left = bytes;
    int flush = Z_NO_FLUSH;
    do {
        // Refills only when the last block is used up, from the same 1 MiB of zeros each time. For
        // 2.5 MiB the takes are 1, 1 and 0.5 MiB, and the third sets Z_FINISH. From then on
        // deflate is called with Z_FINISH until it reports Z_STREAM_END, as zlib requires.
        if (stream.avail_in == 0 && flush == Z_NO_FLUSH) {
            size_t take = left < zeros.size() ? static_cast<size_t>(left) : zeros.size();
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
            stream.avail_in = static_cast<uInt>(take);
            left -= take;
            if (left == 0)
                flush = Z_FINISH;
        }
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        int result = deflate(&stream, flush);
        if (result == Z_STREAM_ERROR) {
            deflateEnd(&stream);
            return {};
        }
        out.append(buffer, sizeof buffer - stream.avail_out);
        if (result == Z_STREAM_END)
            break;
    } while (true);
    deflateEnd(&stream);
    return out;
}

}  // namespace tessarin::testing
