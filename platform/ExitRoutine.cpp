#include "platform/ExitRoutine.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace tessarin {

namespace {

// The routines of the one process; the list outlives every caller.
struct ExitRoutines {
    std::mutex mutex;
    std::vector<std::function<void()>> routines;
};

ExitRoutines& Routines() {
    static ExitRoutines* routines = new ExitRoutines;  // never destroyed: used at exit
    return *routines;
}

}  // namespace

void RegisterExitRoutine(std::function<void()> routine) {
    if (!routine)
        return;
    std::lock_guard lock(Routines().mutex);
    Routines().routines.push_back(std::move(routine));
}

void RunExitRoutines() {
    for (;;) {
        std::function<void()> routine;
        {
            std::lock_guard lock(Routines().mutex);
            auto& list = Routines().routines;
            if (list.empty())
                return;
            routine = std::move(list.front());
            list.erase(list.begin());
        }
        routine();
    }
}

void ExitProgram(int code) {
    RunExitRoutines();
    std::fflush(nullptr);
    // At once: no static destructors, so that threads still running (a connect, a download, the
    // web view's) never meet destroyed objects.
    std::_Exit(code);
}

}  // namespace tessarin
