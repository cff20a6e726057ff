#pragma once
// The program's log: failures it meets on its own, one line each on standard error. The start-up
// shows the user nothing, so this is where a failed download or a skipped plugin can be read.

#include <functional>

#include "platform/Types.h"

namespace tessarin {

// Writes "tessarin: <what>: <reason>" as one line. Control bytes (a line break in a folder name,
// say) are written as \xNN and the line is cut at kMaxLogLine bytes, so one failure is always one
// line. Safe to call from any thread.
void LogFailure(const Text& what, const Text& reason);

inline constexpr size_t kMaxLogLine = 1024;

// Receives each line (without its line break) instead of standard error while set; tests read
// the lines this way. An empty function restores standard error. Gives the one it replaces.
using LogSink = std::function<void(const Text& line)>;
LogSink SetLogSink(LogSink sink);

}  // namespace tessarin
