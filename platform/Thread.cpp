/*
 * Starts detached threads and numbers them from one process-wide atomic counter.
 */
#include "platform/Thread.h"

#include <atomic>
#include <system_error>
#include <thread>

namespace tessarin {

bool StartThread(std::function<void()> routine, ThreadHandle* handle) {
    static std::atomic<ThreadHandle> lastHandle{0};
    if (!routine)
        return false;
    try {
        std::thread(std::move(routine)).detach();
    } catch (const std::system_error&) {
        return false;
    }
    // Pre-increment makes the first number 1, keeping 0 for none.
    if (handle)
        *handle = ++lastHandle;
    return true;
}

}  // namespace tessarin
