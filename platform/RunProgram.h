#pragma once
// Starting another program.

#include <vector>

#include "platform/Types.h"

namespace tessarin {

// Starts the executable at path directly (no shell, so nothing in path or arguments is
// interpreted), with the given arguments, in a session of its own, with its standard input on
// /dev/null, and returns at once without waiting for it. The child is reaped when it ends, so
// none is left behind as a zombie. True when it was started; false when path cannot be executed.
bool RunProgram(const Text& path, const std::vector<Text>& arguments = {});

}  // namespace tessarin
