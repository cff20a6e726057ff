#pragma once
// Work run in a child process of its own, so that the memory it takes can be read apart from the
// test's: the child's peak resident set is reset when the work starts, and read when it is done.

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/Types.h"

namespace tessarin::testing {

struct ChildRun {
    bool ended = false;  // the work ended by itself within the time allowed
    Text result;         // what the work gave back
    // The child's peak resident memory above what it had when the work began (under
    // AddressSanitizer, whose quarantine the resident set would count, the peak of the bytes its
    // live heap blocks hold); -1 when it could not be read.
    std::int64_t peakGrowthBytes = -1;
};

// Forks, runs work in the child (which then leaves with _exit, running no destructors and no
// test code) and waits for it up to timeout; a child still running then is killed. Only the
// calling thread lives on in the child: servers that the work talks to keep running in this
// process (or in their own) and answer it from there.
ChildRun RunInChild(const std::function<Text()>& work, std::chrono::seconds timeout);

}  // namespace tessarin::testing
