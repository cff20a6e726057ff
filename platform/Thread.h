#pragma once
// Starting a routine on a worker thread.

#include <cstdint>
#include <functional>

namespace tessarin {

// A number naming a started thread; the program stores it and never reads it. 0: none.
using ThreadHandle = std::uint64_t;

// Runs routine on a new detached thread and returns at once; the thread ends with the routine.
// True when the thread was started; handle (when given) receives its number.
bool StartThread(std::function<void()> routine, ThreadHandle* handle = nullptr);

}  // namespace tessarin
