/*
 * Passes jobs to worker threads through one queue and their completions back through another, both
 * under one mutex. An eventfd tells the loop that completions wait.
 */
#include "tools/account-server/WorkerPool.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>

namespace tessarin::accountserver {

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    // Workers write to readyFd_, so they are joined before it is closed.
    for (std::thread& thread : threads_)
        thread.join();
    if (readyFd_ >= 0)
        ::close(readyFd_);
}

bool WorkerPool::Start(int threads) {
    readyFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (readyFd_ < 0)
        return false;
    try {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
        // Threads already started stay in threads_ and are joined by the destructor.
        return false;
    }
    return true;
}

void WorkerPool::Submit(Job job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void WorkerPool::RunFinished() {
    std::uint64_t count = 0;
    // Resets the counter before the list is taken, so a completion added later makes the
    // descriptor readable again.
    [[maybe_unused]] ssize_t ignored = ::read(readyFd_, &count, sizeof count);
    std::vector<Completion> finished;
    {
        std::lock_guard lock(mutex_);
        // Taken out under the lock but run without it, so a completion may call Submit.
        finished.swap(finished_);
    }
    for (Completion& completion : finished)
        completion();
}

void WorkerPool::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_)
            return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // The job runs unlocked, so other workers and Submit can go on meanwhile.
        lock.unlock();
        Completion completion = job();
        lock.lock();
        finished_.push_back(std::move(completion));
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t ignored = ::write(readyFd_, &one, sizeof one);
    }
}

}  // namespace tessarin::accountserver
