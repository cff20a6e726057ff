#pragma once
// Texts and files from the repository (or any HTTP address).

#include "platform/HttpGet.h"
#include "platform/Types.h"

namespace tessarin {

// The body of a GET of address as text: decoded from UTF-8 when flag is 1, else its bytes
// unchanged. Empty for a failed request or an empty body.
Text FetchText(const Text& address, int flag, const HttpOptions& options);

// Writes the body of a GET of address to localPath, replacing the file atomically. A failed
// request (no answer, a status outside 200-299, a bad certificate, an interrupted transfer) or an
// empty body writes nothing and leaves the file as it was. True when the file was written.
bool DownloadFile(const Text& localPath, const Text& address, const HttpOptions& options);

}  // namespace tessarin
