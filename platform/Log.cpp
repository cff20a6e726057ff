/*
 * Turns a failure into one bounded line and hands it to the installed sink, or to standard error
 * when there is none. The line is built before the lock is taken; one mutex then covers both the
 * output and the exchange of the sink.
 */
#include "platform/Log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace tessarin {

namespace {

std::mutex& LogMutex() {
    static std::mutex mutex;
    return mutex;
}

LogSink& Sink() {
    static LogSink sink;
    return sink;
}

void Append(Text& line, const Text& part) {
    for (unsigned char c : part) {
        if (line.size() >= kMaxLogLine)
            return;
        if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            line += escaped;
        } else {
            line += static_cast<char>(c);
        }
    }
}

}  // namespace

void LogFailure(const Text& what, const Text& reason) {
    Text line = "tessarin: ";
    Append(line, what);
    Append(line, ": ");
    Append(line, reason);
    // Append checks the length before each byte, and an escape adds four, so a line of 1023 bytes
    // can grow to 1027.
    if (line.size() > kMaxLogLine)
        line.resize(kMaxLogLine);
    std::lock_guard lock(LogMutex());
    // The sink runs under the lock, so it must not call LogFailure or SetLogSink itself.
    if (Sink()) {
        Sink()(line);
        return;
    }
    // One write per line, so that lines of several threads or processes do not mix.
    line += '\n';
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

LogSink SetLogSink(LogSink sink) {
    std::lock_guard lock(LogMutex());
    LogSink previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}

}  // namespace tessarin
