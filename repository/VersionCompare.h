#pragma once
// Comparison of dotted version texts ("0.7.23"). Free of Qt and libcurl: plugin libraries link it.

#include "platform/Types.h"

namespace tessarin {

// True when the first version is older than the second. Both are split at "."; the parts are
// compared position by position over the longer list, a missing part counting 0. A part's value
// is its leading decimal digits as a whole number of any size (leading zeros ignored, no digits:
// 0); the first difference decides. Equal versions give false.
bool IsVersionOlder(const Text& first, const Text& second);

}  // namespace tessarin
