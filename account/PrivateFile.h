#pragma once
// Files only their owner may read: written whole or not at all, mode 0600 from the first byte.

#include "platform/Types.h"

namespace tessarin {

// Replaces the file at path with bytes: they go to a new temporary file of mode 0600 in the same
// folder, which is flushed to disk and renamed over the target, so the target is always the old
// file or the new one, whole, and never readable by others. The folder must exist. True when
// written.
bool WritePrivateFile(const Text& path, const Bytes& bytes);

}  // namespace tessarin
