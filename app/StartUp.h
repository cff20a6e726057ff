#pragma once
// The start-up, the way out, and the process entry.

#include <functional>

#include "app/GlobalState.h"

namespace tessarin {

// The start-up, in its seven steps; no step stops the sequence. A plugin update's restart may run
// it once more from inside step 6; deeper nesting is refused.
void StartUp(GlobalState& state);

// Leaving: the leave message, the plugins released, the animations stopped. RunLeaveSteps does
// these; LeaveAndExit then ends the process with exit code 0.
void RunLeaveSteps(GlobalState& state);
[[noreturn]] void LeaveAndExit(GlobalState& state);

// The process entry: constructs the globals, registers their release as the exit routine, runs
// the start-up and then runMessageLoop until the program ends; exit code 0 in every case. Without
// a Login window (no step 7) the program leaves right after the start-up.
[[noreturn]] void ProgramEntry(const Deployment& deployment, ProgramSteps steps,
                               const std::function<int()>& runMessageLoop);

}  // namespace tessarin
