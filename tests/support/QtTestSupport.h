#pragma once
// The Qt application and event-loop waits shared by the tests that need a running event loop.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <memory>

namespace tessarin::testing {

// Runs the real event loop until done() holds or timeoutMs passed; true when done() held.
template <typename Done>
bool WaitUntil(Done done, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Turns the event loop for a while.
inline void Pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The one application object of a test program, created on first use; Qt sockets made before
// it exists never get events.
template <typename Application = QCoreApplication>
Application& TestApplication() {
    if (auto* existing = qobject_cast<Application*>(QCoreApplication::instance()))
        return *existing;
    static int argc = 1;
    static char name[] = "tessarin-test";
    static char* argv[] = {name, nullptr};
    static auto* application = new Application(argc, argv);
    return *application;
}

}  // namespace tessarin::testing
