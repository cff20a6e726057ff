#pragma once
// Hands what a worker thread produced to an object of the user-interface thread, for as long as
// that object wants it: after Close, or once the object is gone, a result touches nothing.

#include <QObject>

#include <atomic>
#include <functional>
#include <mutex>

namespace tessarin {

class WorkerHandOff {
  public:
    // receiver lives on the user-interface thread; Close must come before it goes.
    explicit WorkerHandOff(QObject* receiver) : receiver_(receiver) {}
    WorkerHandOff(const WorkerHandOff&) = delete;
    WorkerHandOff& operator=(const WorkerHandOff&) = delete;

    // From any thread: task runs on the receiver's thread, in its event loop, unless Close came
    // first or the receiver has gone by then.
    void Post(std::function<void()> task);
    // On the receiver's thread: later posts are dropped, and so are the tasks still queued once
    // the receiver goes.
    void Close();

    // The workers that use this hand-off count themselves in and out, so that an owner can tell
    // whether any still runs.
    void WorkerStarted() { ++workers_; }
    void WorkerEnded() { --workers_; }
    int WorkersRunning() const { return workers_; }

  private:
    std::mutex mutex_;
    QObject* receiver_;
    std::atomic<int> workers_{0};
};

}  // namespace tessarin
