// The plugin side of the relay benchmark: keeps WINDOW messages in flight on one connection and
// measures each message's round trip until COUNT have come back (after a warm-up).
//   tessarin-bench-plugin-client PORT WINDOW COUNT [--register]
// With --register it first registers as a plugin and waits for the user-data reply. Prints
// "p50_us p99_us messages_per_second".

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/components/MessageFramer.h"

namespace {

using Clock = std::chrono::steady_clock;

// A send may take just part of the text, so the loop goes on from the first unsent byte. The
// socket is blocking, so it waits when the send buffer is full.
bool SendAll(int fd, const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        const ssize_t sent = ::send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        at += static_cast<size_t>(sent);
    }
    return true;
}

std::string Message(long seq) {
    return R"({"target":"server","$plugin":"bench","seq":")" + std::to_string(seq) +
           R"(","body":"The quick brown fox jumps over the lazy dog, 0123456789."})";
}

// The seq of a reply; -1 for a message that carries none (the server's own pushes).
long SeqOf(const std::string& message) {
    // The marker must match byte for byte, so replies need to be compact JSON with seq as a
    // string; a space after the colon would hide it.
    const char marker[] = R"("seq":")";
    const size_t at = message.find(marker);
    if (at == std::string::npos)
        return -1;
    // sizeof counts the closing null, so 8 - 1 = 7 skips exactly the marker and lands on the first
    // digit; strtol stops at the closing quote.
    return std::strtol(message.c_str() + at + sizeof marker - 1, nullptr, 10);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: tessarin-bench-plugin-client PORT WINDOW COUNT [--register]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    // atoi gives 0 for text that is no number. With a window of 0 nothing would be sent and the
    // wait for the first reply would time out.
    const long window = std::max(1, std::atoi(argv[2]));
    const long count = std::max(1, std::atoi(argv[3]));
    const bool registering = argc > 4 && std::strcmp(argv[4], "--register") == 0;
    // A fifth of the count, capped at 2000, is sent on top of it: COUNT 1000 gives 200 + 1000
    // messages, COUNT 50000 gives 2000 + 50000.
    const long warmup = std::min(count / 5, 2000L);
    const long total = warmup + count;

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return 1;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    tessarin::MessageFramer framer;
    std::vector<std::string> messages;
    std::vector<char> buffer(256 * 1024);
    // Reads what has come; false when the connection ended or nothing came for 5 s.
    auto receive = [&]() {
        // The socket is blocking, so the poll is what bounds the wait. Completed messages land in
        // the shared vector, which each caller clears once it has handled them.
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 5000) <= 0)
            return false;
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            return false;
        framer.Feed(std::string_view(buffer.data(), static_cast<size_t>(got)), messages);
        return true;
    };

    if (registering) {
        SendAll(fd, R"({"$plugin":"bench","target":"client","local_mode":"$connect"})");
        bool answered = false;
        // The reply may arrive in pieces, so reads go on until a complete message holds the
        // marker. This ends before the first timestamp and does not count in the results.
        while (!answered) {
            if (!receive()) {
                std::fprintf(stderr, "no user-data reply\n");
                return 1;
            }
            for (const std::string& message : messages)
                answered = answered || message.find("return_userdata") != std::string::npos;
            messages.clear();
        }
    }

    // Indexed by seq, warm-up included, so a reply finds its own send time directly.
    std::vector<Clock::time_point> sentAt(static_cast<size_t>(total));
    std::vector<double> rtts;
    rtts.reserve(static_cast<size_t>(count));
    long sent = 0;
    // The seq of the next reply due. sent - expected is the number of messages in flight, which
    // the loops below keep at or under the window.
    long expected = 0;
    Clock::time_point measuredStart;
    Clock::time_point measuredEnd;
    auto sendNext = [&]() {
        // Taken before the write, so the round trip includes the time spent in send.
        sentAt[static_cast<size_t>(sent)] = Clock::now();
        // Throughput is timed from the first message after the warm-up; with no warm-up that is
        // seq 0.
        if (sent == warmup)
            measuredStart = sentAt[static_cast<size_t>(sent)];
        return SendAll(fd, Message(sent++));
    };
    // Fills the window once. The smaller bound keeps a short run inside sentAt: window 64 with a
    // total of 12 sends 12.
    while (sent < std::min(window, total)) {
        if (!sendNext())
            return 1;
    }
    while (expected < total) {
        if (!receive()) {
            std::fprintf(stderr, "reply %ld of %ld did not come\n", expected, total);
            return 1;
        }
        // One arrival time serves every message of this read, so handling the earlier ones does
        // not lengthen the later ones' round trips.
        const Clock::time_point now = Clock::now();
        for (const std::string& message : messages) {
            const long seq = SeqOf(message);
            if (seq < 0)
                continue;
            // Replies must come back in the order sent; a lost, repeated or swapped one ends the
            // run rather than distorting the figures.
            if (seq != expected) {
                std::fprintf(stderr, "reply %ld came where %ld was due\n", seq, expected);
                return 1;
            }
            if (seq >= warmup)
                rtts.push_back(std::chrono::duration<double, std::micro>(
                                   now - sentAt[static_cast<size_t>(seq)])
                                   .count());
            ++expected;
            // Each reply releases one new message, which keeps the window full until all have been
            // sent.
            if (sent < total && !sendNext())
                return 1;
        }
        messages.clear();
        measuredEnd = now;
    }
    std::sort(rtts.begin(), rtts.end());
    // Picks from the sorted times by position: with 10 samples, 0.50 gives index 5 and 0.99 gives
    // 9.9, cut to index 9, the largest. count is at least 1, so the list is not empty.
    auto percentile = [&](double p) {
        return rtts[std::min(rtts.size() - 1,
                             static_cast<size_t>(p * static_cast<double>(rtts.size())))];
    };
    const double seconds = std::chrono::duration<double>(measuredEnd - measuredStart).count();
    std::printf("%.1f %.1f %.0f\n", percentile(0.50), percentile(0.99),
                static_cast<double>(count) / seconds);
    ::close(fd);
    return 0;
}
