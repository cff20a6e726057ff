#pragma once
// What the end-to-end tests need to run the built program as a user meets it: a virtual X
// display of its own (Xvfb on a display number it picks itself), child processes with their own
// environment, real mouse and keyboard input through the X server (xdotool), a look at the
// windows' pixels from outside (tessarin-x-probe), and a relay between the program and the
// account server that records what the program sent and can hold back the server's answers.

#include <sys/types.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QRect>

#include "platform/Types.h"

namespace tessarin::testing {

// A child process with the test's environment plus some variables, its output in a file.
class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Start(const std::vector<Text>& argv, const std::map<Text, Text>& environment,
               const Text& logFile);
    // The exit code once it has ended, waiting up to timeoutMs (-1 when a signal ended it);
    // nullopt while it still runs.
    std::optional<int> WaitForExit(int timeoutMs);
    // Ends it (SIGTERM, then SIGKILL) and reaps it.
    void Stop();

  private:
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
};

// Runs a program to its end (at most timeoutMs) and gives its exit code and what it printed;
// -1 when it could not run or did not end in time.
struct RunResult {
    int exitCode = -1;
    Text output;
};
RunResult RunProgramToEnd(const std::vector<Text>& argv, const std::map<Text, Text>& environment,
                          int timeoutMs = 20000);

// Xvfb on a free display number of its own choosing, stopped with the object.
class VirtualDisplay {
  public:
    VirtualDisplay() = default;
    ~VirtualDisplay() { Stop(); }
    bool Start(int width = 1280, int height = 800);
    void Stop();
    // ":N".
    const Text& Name() const { return name_; }
    // DISPLAY for the programs that run on it.
    std::map<Text, Text> Environment() const { return {{"DISPLAY", name_}}; }

  private:
    pid_t pid_ = -1;
    Text name_;
};

// Input and looks on one display.
class Desktop {
  public:
    // probe: the tessarin-x-probe executable.
    Desktop(const VirtualDisplay& display, Text probe) : display_(display), probe_(probe) {}

    // The place and size of the viewable window titled name, on the screen; nullopt when none.
    std::optional<QRect> FindWindow(const Text& name) const;
    // Waits until such a window is viewable, or until none is.
    std::optional<QRect> WaitForWindow(const Text& name, int timeoutMs = 20000) const;
    bool WaitForNoWindow(const Text& name, int timeoutMs = 20000) const;
    // The pixels of a box of the window (window coordinates); a null image when it is not shown.
    QImage Grab(const Text& window, const QRect& box) const;

    // Moves the pointer to a screen point.
    bool MoveTo(QPoint screenPoint) const;
    bool Click(QPoint screenPoint) const;
    bool DoubleClick(QPoint screenPoint) const;
    // Types the text into whatever has the keyboard focus.
    bool Type(const Text& text) const;
    // Presses a key by its X name ("Return") in the window titled name.
    bool PressKeyIn(const Text& window, const Text& key) const;

  private:
    bool Xdotool(const std::vector<Text>& arguments) const;

    const VirtualDisplay& display_;
    Text probe_;
};

// A TCP relay on 127.0.0.1 between each client and the server at serverPort, on a thread of its
// own. It records the client's bytes and, while held, keeps the server's bytes back.
class RecordingRelay {
  public:
    explicit RecordingRelay(int serverPort);
    ~RecordingRelay();
    RecordingRelay(const RecordingRelay&) = delete;
    RecordingRelay& operator=(const RecordingRelay&) = delete;

    int Port() const { return port_; }
    // What every client sent so far, in order.
    Text ClientBytes() const;
    // Waits until the client's bytes contain part.
    bool WaitForClientBytes(const Text& part, int timeoutMs = 20000) const;
    // Holds the server's bytes back from now on, or lets them through (and what was held).
    void HoldServer(bool hold) { holding_ = hold; }

  private:
    void Run();

    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    int port_ = 0;
    int serverPort_ = 0;
    std::atomic<bool> holding_{false};
    mutable std::mutex mutex_;
    Text clientBytes_;
    std::thread thread_;
};

}  // namespace tessarin::testing
