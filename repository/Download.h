#pragma once
// Texts and files from the repository (or any HTTP address).

#include <functional>

#include "json/JsonObject.h"
#include "platform/HttpGet.h"
#include "platform/Result.h"
#include "platform/Types.h"

namespace tessarin {

// The body of a GET of address as text: decoded from UTF-8 when flag is 1, else its bytes
// unchanged; or why the request failed. An empty body is an empty text.
Result<Text> FetchText(const Text& address, int flag, const HttpOptions& options);

// Parses the text of a GET of address (decoded from UTF-8) into document; a failed request, an
// empty body or a text that does not parse leaves a null document and is logged with its reason.
// True when the document parsed.
bool FetchDocument(JsonObject& document, const Text& address, const HttpOptions& options);

// What a downloaded file must be to replace the old one: success, or why the file at path is
// not acceptable (CheckSharedLibrary, CheckProgram).
using DownloadCheck = std::function<Outcome(const Text& path)>;

// Streams the body of a GET of address into a temporary file beside localPath, checks it and
// renames it over localPath (fsync'd, the file's permission bits kept). A failed request (no
// answer, a status outside 200-299, a bad certificate, a time limit, a body past the cap, an
// interrupted transfer), an empty body, a file that fails the check or a failed write leaves
// localPath as it was and no temporary file behind. Success, or the reason.
Outcome DownloadFile(const Text& localPath, const Text& address, const HttpOptions& options,
                     const DownloadCheck& check = {});

}  // namespace tessarin
