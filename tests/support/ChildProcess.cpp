#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/Files.h"
#include "platform/TextConvert.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*,
                                                                          size_t),
                                                         void (*onFree)(const volatile void*));
#endif

namespace tessarin::testing {

namespace {

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed blocks in a quarantine of up to 256 MiB, which the resident set
// counts; TLS reads alone fill it with their released buffers. The peak of the bytes that live
// blocks hold stands in for the resident set there.
std::atomic<std::int64_t> heldPeak{0};

void NoteHeld(const volatile void*, size_t) {
    const auto held = static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
    std::int64_t peak = heldPeak.load(std::memory_order_relaxed);
    while (held > peak && !heldPeak.compare_exchange_weak(peak, held)) {
    }
}

void NoteFreed(const volatile void*) {}

// The bytes held when the work begins; the peak is measured from here.
std::int64_t StartMeasuring() {
    const auto held = static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
    heldPeak = held;
    return __sanitizer_install_malloc_and_free_hooks(NoteHeld, NoteFreed) ? held : -1;
}

std::int64_t Peak() {
    return heldPeak;
}
#else

// A "Vm...:   1234 kB" line of /proc/self/status, in bytes; -1 when missing.
std::int64_t StatusBytes(const char* field) {
    const Text status = ReadFileBytes("/proc/self/status");
    const Text prefix = Text(field) + ":";
    size_t at = status.find(prefix);
    if (at == Text::npos)
        return -1;
    return std::int64_t{ToInteger(status.substr(at + prefix.size()))} * 1024;
}

// Starts the peak resident set afresh at the current one ("5" to clear_refs).
bool ResetPeak() {
    int fd = open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = write(fd, "5", 1) == 1;
    return close(fd) == 0 && ok;
}

// The resident set when the work begins; the peak is measured from here.
std::int64_t StartMeasuring() {
    return ResetPeak() ? StatusBytes("VmHWM") : -1;
}

std::int64_t Peak() {
    return StatusBytes("VmHWM");
}
#endif

void WriteAllTo(int fd, const Text& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

ChildRun RunInChild(const std::function<Text()>& work, std::chrono::seconds timeout) {
    ChildRun run;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return run;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return run;
    }
    if (pid == 0) {
        close(fds[0]);
        std::int64_t start = StartMeasuring();
        Text result = work();
        std::int64_t peak = Peak();
        std::int64_t growth = start >= 0 && peak >= 0 ? peak - start : -1;
        WriteAllTo(fds[1], ConvertToText(growth) + "\n" + result);
        _exit(0);
    }
    close(fds[1]);
    Text output;
    bool closed = false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!closed) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd readable{fds[0], POLLIN, 0};
        int ready = poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[4096];
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            closed = true;
        else
            output.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (!closed)
        kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.ended = closed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    size_t newline = output.find('\n');
    if (run.ended && newline != Text::npos) {
        run.peakGrowthBytes = std::strtoll(output.c_str(), nullptr, 10);
        run.result = output.substr(newline + 1);
    }
    return run;
}

}  // namespace tessarin::testing
