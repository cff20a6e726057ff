#pragma once
// Checks a server's certificate chain as an HTTPS client does, for code that meets a chain
// outside libcurl (the embedded web view): up to a root of the system store or of an extra CA
// file, within its dates, for a server, and for the host it was asked for.

#include <vector>

#include "platform/Types.h"

namespace tessarin {

// chain: the server's certificate first, then the ones it sent to lead to a root, each in DER.
// host: the host name or IP address the client connected to. extraCaFile: a PEM file trusted
// besides the system store, or empty. True when the chain verifies; otherwise false, with the
// reason in *reason when given.
bool VerifyServerCertificate(const std::vector<Bytes>& chain, const Text& host,
                             const Text& extraCaFile, Text* reason = nullptr);

}  // namespace tessarin
