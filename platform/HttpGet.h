#pragma once
// HTTP and HTTPS GET over libcurl. HTTPS always verifies the server's certificate and host name.

#include <optional>

#include "platform/Deployment.h"
#include "platform/Types.h"

namespace tessarin {

struct HttpOptions {
    // A PEM file of certificates trusted besides the system store; empty: the system store only.
    Text extraCaFile;
    // Time allowed for the connection (and TLS handshake) to stand.
    long connectTimeoutSeconds = 15;
    // The transfer is aborted when it stays below 1 byte/s for this long. There is no limit on
    // the whole transfer.
    long stallTimeoutSeconds = 30;
};

// The options of a deployment: its extra CA file, the standard time-outs.
HttpOptions HttpOptionsFor(const Deployment& deployment);

struct HttpResponse {
    long status = 0;  // the final HTTP status; 0 when no response came
    Bytes body;
};

// GETs url, following at most 5 redirects (an HTTPS request never follows to plain HTTP). The
// response when one came with a status of 200-299; std::nullopt for every failure: no connection,
// a failed certificate or host name check, a time-out, a status outside 200-299 (its body is
// dropped), a scheme other than http and https. Blocks; safe to call from any thread.
std::optional<HttpResponse> HttpRequest(const Text& url, const HttpOptions& options);

// The body of a successful GET of url; empty for a failed request.
Bytes HttpGet(const Text& url, const HttpOptions& options);

}  // namespace tessarin
