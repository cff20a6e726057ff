#pragma once
// A few threads that run slow work (password hashing) off the server's poll loop.
//
// A job runs on a worker and gives back a completion; the completion runs on the loop's thread,
// inside RunFinished, which the loop calls when ReadyFd has become readable. Jobs start in the
// order they were submitted.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tessarin::accountserver {

class WorkerPool {
  public:
    using Completion = std::function<void()>;
    using Job = std::function<Completion()>;

    WorkerPool() = default;
    // Waits for the jobs that are running; queued jobs and unrun completions are dropped.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Starts the threads; false when they or the ready descriptor cannot be made.
    bool Start(int threads);
    // Readable while completions wait for RunFinished.
    int ReadyFd() const { return readyFd_; }
    void Submit(Job job);
    // Runs every completion that has come back, in the order the jobs finished.
    void RunFinished();

  private:
    void Work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::vector<Completion> finished_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
    int readyFd_ = -1;
};

}  // namespace tessarin::accountserver
