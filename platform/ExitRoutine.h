#pragma once
// The one way the process ends: ExitProgram runs the registered exit routines, then ends the
// process with the given code.

#include <functional>

namespace tessarin {

// Adds a routine to run when the process ends through ExitProgram; routines run in the order
// they were registered.
void RegisterExitRoutine(std::function<void()> routine);
// Runs the registered routines that have not run yet, each once, and forgets them.
void RunExitRoutines();
// Runs the exit routines, flushes the C standard streams and ends the process with code at once,
// without running static destructors.
[[noreturn]] void ExitProgram(int code);

}  // namespace tessarin
