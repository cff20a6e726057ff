/*
 * Runs programs on a virtual X display for the desktop tests and drives them from outside.
 * Processes are started by Spawn, waited for by Reap and ended by EndProcess, which the child,
 * display and run-to-end helpers share. Desktop finds and grabs windows through a probe program
 * and sends input through xdotool, each time as a short-lived process on the display, so Xvfb must
 * have been started before. RecordingRelay is separate from that: a thread of its own passes bytes
 * between clients and a local server, records what the clients send and can hold back the server's
 * answers.
 */
#include "tests/app/DesktopSession.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <tuple>

#include "platform/Files.h"
#include "tests/support/HttpsServer.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TempFolder.h"

extern char** environ;

namespace tessarin::testing {
namespace {

// The test's environment with the given variables set.
std::vector<Text> EnvironmentWith(const std::map<Text, Text>& variables) {
    std::vector<Text> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const Text text = *entry;
        const auto equals = text.find('=');
        // Inherited entries that are about to be set are left out, so no name appears twice:
        // setting LANG to C drops an inherited LANG=de and appends LANG=C. Entries without an
        // equals sign are kept.
        if (equals == Text::npos || variables.count(text.substr(0, equals)) == 0)
            result.push_back(text);
    }
    for (const auto& [name, value] : variables)
        result.push_back(name + "=" + value);
    return result;
}

// The pointers lead into the strings' own buffers, so texts must outlive the result and stay
// unchanged meanwhile. The null at the end is how the spawn call finds the end of the list.
std::vector<char*> Pointers(std::vector<Text>& texts) {
    std::vector<char*> pointers;
    for (Text& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Spawns argv with its output (stdout and stderr) going to outputFd, or to /dev/null for -1.
pid_t Spawn(std::vector<Text> argv, const std::map<Text, Text>& environment, int outputFd) {
    std::vector<Text> variables = EnvironmentWith(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outputFd >= 0) {
        // The descriptors passed here are opened close-on-exec. The copy made by dup2 does not
        // inherit that flag, so the child keeps its output and loses the original.
        posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    // File actions run in the order they were added, so this must follow the one that sets up
    // descriptor 1; before it, stderr would go to the test's own stdout.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const std::vector<char*> args = Pointers(argv);
    const std::vector<char*> env = Pointers(variables);
    // The p variant looks the program up in PATH, which lets callers pass bare names such as
    // "xdotool". The error is the return value, not errno.
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// Waits up to timeoutMs for pid to end; its wait status when it did.
std::optional<int> Reap(pid_t pid, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        // WNOHANG returns at once with 0 while the child runs, so the loop can watch the deadline.
        // The deadline is tested after this call, so even a timeout of 0 looks once.
        const pid_t result = waitpid(pid, &status, WNOHANG);
        if (result == pid)
            return status;
        // Here -1 stands in for a wait status. WIFEXITED is false for it, so callers report the
        // exit code as -1.
        if (result < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Asks first, and forces the end after five seconds; the second Reap collects the killed child so
// that no zombie stays. The pid must be positive, as kill treats -1 as every process it may
// signal, so callers check first.
void EndProcess(pid_t pid) {
    kill(pid, SIGTERM);
    if (!Reap(pid, 5000)) {
        kill(pid, SIGKILL);
        Reap(pid, 5000);
    }
}

}  // namespace

ChildProcess::~ChildProcess() {
    Stop();
}

bool ChildProcess::Start(const std::vector<Text>& argv, const std::map<Text, Text>& environment,
                         const Text& logFile) {
    // Appends, so several starts with one log file keep the earlier output.
    const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0)
        return false;
    pid_ = Spawn(argv, environment, log);
    ::close(log);
    // Forgets the result of an earlier run, which WaitForExit would otherwise return at once for
    // the new child.
    exitCode_.reset();
    return pid_ > 0;
}

// Gives nothing on a timeout and keeps the pid, so it may be called again. A child can be reaped
// only once, so the result is stored for later calls.
std::optional<int> ChildProcess::WaitForExit(int timeoutMs) {
    if (exitCode_)
        return exitCode_;
    if (pid_ <= 0)
        return std::nullopt;
    const std::optional<int> status = Reap(pid_, timeoutMs);
    if (!status)
        return std::nullopt;
    // Once reaped, the number may be given to another process; clearing it keeps Stop from
    // signalling a stranger.
    pid_ = -1;
    exitCode_ = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    return exitCode_;
}

void ChildProcess::Stop() {
    if (pid_ > 0)
        EndProcess(pid_);
    pid_ = -1;
}

RunResult RunProgramToEnd(const std::vector<Text>& argv, const std::map<Text, Text>& environment,
                          int timeoutMs) {
    RunResult result;
    TempFolder folder;
    // Output goes to a file because nobody reads it while Reap waits; a full pipe would block a
    // talkative program until the timeout.
    const Text outputFile = folder / "output";
    const int output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (output < 0)
        return result;
    const pid_t pid = Spawn(argv, environment, output);
    ::close(output);
    if (pid <= 0)
        return result;
    const std::optional<int> status = Reap(pid, timeoutMs);
    if (!status) {
        EndProcess(pid);
        return result;
    }
    result.exitCode = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    result.output = ReadFileBytes(outputFile);
    return result;
}

bool VirtualDisplay::Start(int width, int height) {
    // Xvfb picks a free display number and writes it to the descriptor it is given.
    int fds[2];
    // Plain pipe leaves the write end inheritable, as Xvfb needs it under the number passed in its
    // arguments. Only the read end is then marked close-on-exec.
    if (::pipe(fds) != 0)
        return false;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const Text screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<Text> argv = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                              "-screen",   "0",          screen,
                              "-nolisten", "tcp",        "-noreset"};
    // The parent's write end is closed right after this, so if Xvfb dies early the read below
    // returns 0 and the loop ends without using up its 20 seconds.
    pid_ = Spawn(argv, {}, -1);
    ::close(fds[1]);
    Text number;
    pollfd entry{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pid_ > 0 && number.find('\n') == Text::npos &&
           std::chrono::steady_clock::now() < deadline) {
        // The short timeout brings the loop back to its deadline. The number may arrive in pieces,
        // so only the newline marks it as complete.
        if (::poll(&entry, 1, 100) > 0) {
            char buffer[32];
            const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            number.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fds[0]);
    if (number.find('\n') == Text::npos) {
        Stop();
        return false;
    }
    // Xvfb writing "57" and a newline gives the name ":57".
    name_ = ":" + number.substr(0, number.find('\n'));
    return true;
}

void VirtualDisplay::Stop() {
    if (pid_ > 0)
        EndProcess(pid_);
    pid_ = -1;
}

std::optional<QRect> Desktop::FindWindow(const Text& name) const {
    const RunResult found = RunProgramToEnd({probe_, "find", name}, display_.Environment());
    if (found.exitCode != 0)
        return std::nullopt;
    std::istringstream fields(found.output);
    unsigned long id = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // The probe prints the id and then the geometry: "4194305 10 20 300 200" becomes a 300 by 200
    // rectangle at (10, 20). The id is read only to get past it.
    if (!(fields >> id >> x >> y >> width >> height))
        return std::nullopt;
    return QRect(x, y, width, height);
}

std::optional<QRect> Desktop::WaitForWindow(const Text& name, int timeoutMs) const {
    std::optional<QRect> found;
    // The predicate stores each answer in found, so the last look is also the result: a rectangle
    // on success, nothing after a timeout.
    WaitUntil([&] { return (found = FindWindow(name)).has_value(); }, timeoutMs);
    return found;
}

bool Desktop::WaitForNoWindow(const Text& name, int timeoutMs) const {
    return WaitUntil([&] { return !FindWindow(name).has_value(); }, timeoutMs);
}

// Gives a null image when the probe fails. The picture is loaded into memory before the temporary
// folder goes out of scope.
QImage Desktop::Grab(const Text& window, const QRect& box) const {
    TempFolder folder;
    const Text file = folder / "grab.ppm";
    const RunResult grabbed =
        RunProgramToEnd({probe_, "grab", window, std::to_string(box.x()), std::to_string(box.y()),
                         std::to_string(box.width()), std::to_string(box.height()), file},
                        display_.Environment());
    if (grabbed.exitCode != 0)
        return {};
    QImage image;
    image.load(QString::fromStdString(file), "PPM");
    return image;
}

bool Desktop::Xdotool(const std::vector<Text>& arguments) const {
    std::vector<Text> argv = {"xdotool"};
    // Arguments go to the program one by one without a shell, so spaces and quotes in typed text
    // need no escaping.
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProgramToEnd(argv, display_.Environment()).exitCode == 0;
}

// xdotool's own wait for the pointer never ends when it stands there already; none is needed,
// as the server has handled the move once xdotool has ended (closing the display syncs).
bool Desktop::MoveTo(QPoint screenPoint) const {
    return Xdotool({"mousemove", std::to_string(screenPoint.x()), std::to_string(screenPoint.y())});
}

bool Desktop::Click(QPoint screenPoint) const {
    // Moving and clicking share one xdotool run, which carries its commands out in order, so the
    // click lands at the new position.
    return Xdotool({"mousemove", std::to_string(screenPoint.x()), std::to_string(screenPoint.y()),
                    "click", "1"});
}

bool Desktop::DoubleClick(QPoint screenPoint) const {
    return Xdotool({"mousemove", std::to_string(screenPoint.x()), std::to_string(screenPoint.y()),
                    "click", "--repeat", "2", "--delay", "60", "1"});
}

bool Desktop::Type(const Text& text) const {
    return Xdotool({"type", "--delay", "5", text});
}

bool Desktop::PressKeyIn(const Text& window, const Text& key) const {
    // Asks the probe directly because FindWindow drops the id, the first field of the output,
    // which is needed here to focus the window before the key is sent.
    const RunResult found = RunProgramToEnd({probe_, "find", window}, display_.Environment());
    if (found.exitCode != 0)
        return false;
    const Text id = found.output.substr(0, found.output.find(' '));
    return Xdotool({"windowfocus", id, "key", key});
}

RecordingRelay::RecordingRelay(int serverPort) : serverPort_(serverPort) {
    if (::pipe2(wakeFds_, O_CLOEXEC) != 0)
        return;
    std::tie(listenFd_, port_) = BindFreePort(8);
    if (listenFd_ < 0)
        return;
    // Started last, because Run uses the descriptors without further checks. After a failure above
    // there is no thread, which the destructor allows for.
    thread_ = std::thread([this] { Run(); });
}

RecordingRelay::~RecordingRelay() {
    // The byte makes the poll in Run return and the loop end. The descriptors are closed only
    // after the join, since the thread polls them until then.
    if (wakeFds_[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t ignored = ::write(wakeFds_[1], &byte, 1);
    }
    if (thread_.joinable())
        thread_.join();
    for (int fd : {listenFd_, wakeFds_[0], wakeFds_[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

Text RecordingRelay::ClientBytes() const {
    // The relay thread appends while the test reads, so the caller gets a copy made under the
    // lock.
    std::lock_guard<std::mutex> lock(mutex_);
    return clientBytes_;
}

bool RecordingRelay::WaitForClientBytes(const Text& part, int timeoutMs) const {
    // Searches everything recorded so far: a part split over two reads is still found, and one
    // that arrived before the call matches at once.
    return WaitUntil([&] { return ClientBytes().find(part) != Text::npos; }, timeoutMs);
}

void RecordingRelay::Run() {
    struct Pair {
        int client = -1;
        int server = -1;
        Text held;  // the server's bytes not yet passed on
    };
    std::vector<Pair> pairs;
    auto connectServer = [this] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(serverPort_));
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return fd;
        if (fd >= 0)
            ::close(fd);
        return -1;
    };
    auto sendAll = [](int fd, const char* data, std::size_t size) {
        while (size > 0) {
            // A send may take only some of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
            // peer into an error here; otherwise SIGPIPE would end the test process.
            const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
    };
    for (;;) {
        // Rebuilt each round with a fixed layout: wake pipe, listener, then two entries for each
        // pair. Pair i has its client at 2i + 2 and its server at 2i + 3, so pair 1 is at 4 and 5.
        std::vector<pollfd> entries = {{wakeFds_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
        for (const Pair& pair : pairs) {
            entries.push_back({pair.client, POLLIN, 0});
            entries.push_back({pair.server, POLLIN, 0});
        }
        // While held, the server's bytes wait; look again now and then to let them go.
        if (::poll(entries.data(), entries.size(), 10) < 0 && errno != EINTR)
            return;
        if (entries[0].revents != 0)
            break;
        if (entries[1].revents & POLLIN) {
            const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = client < 0 ? -1 : connectServer();
            if (server >= 0) {
                pairs.push_back({client, server, {}});
            } else if (client >= 0) {
                ::close(client);
            }
        }
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            Pair& pair = pairs[i];
            // A pair accepted in this round was not polled yet. With one older pair there are 4
            // entries, and the new pair's index 4 lies beyond them, so it waits for the next
            // round.
            const pollfd* client = i * 2 + 2 < entries.size() ? &entries[i * 2 + 2] : nullptr;
            bool closed = false;
            char buffer[65536];
            if (client != nullptr && client->revents != 0) {
                const ssize_t got = ::recv(pair.client, buffer, sizeof buffer, 0);
                if (got <= 0) {
                    closed = true;
                } else {
                    {
                        // Recorded before it is sent on, so whatever the server answers to is
                        // already visible in ClientBytes. The lock is released before sending,
                        // which may block.
                        std::lock_guard<std::mutex> lock(mutex_);
                        clientBytes_.append(buffer, static_cast<std::size_t>(got));
                    }
                    sendAll(pair.server, buffer, static_cast<std::size_t>(got));
                }
            }
            if (client != nullptr && entries[i * 2 + 3].revents != 0) {
                const ssize_t got = ::recv(pair.server, buffer, sizeof buffer, 0);
                if (got <= 0)
                    closed = true;
                else
                    pair.held.append(buffer, static_cast<std::size_t>(got));
            }
            // Also reached when nothing arrived, so bytes held earlier go out within about one
            // poll timeout of the hold being lifted.
            if (!holding_ && !pair.held.empty()) {
                sendAll(pair.client, pair.held.data(), pair.held.size());
                pair.held.clear();
            }
            if (closed) {
                ::close(pair.client);
                ::close(pair.server);
                pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(i));
                // Erasing shifts the later pairs away from their poll entries, so the round ends
                // here. Their unread data is still pending and the next poll reports it again.
                break;
            }
        }
    }
    for (const Pair& pair : pairs) {
        ::close(pair.client);
        ::close(pair.server);
    }
}

}  // namespace tessarin::testing
