#pragma once
// The two value kinds every module passes around.

#include <string>

namespace tessarin {

// A text: bytes in the system code page, which is UTF-8 here. An absent text and the empty
// text are the same value.
using Text = std::string;

// A counted byte buffer: downloads, file contents, pictures.
using Bytes = std::string;

}  // namespace tessarin
