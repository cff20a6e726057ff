#pragma once
// HTTP and HTTPS GET over libcurl. HTTPS always verifies the server's certificate and host name.
// Every request is bounded: a time for the connection, a stall limit, a limit on the whole
// request and a cap on the body's decoded size.

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/Deployment.h"
#include "platform/Result.h"
#include "platform/Types.h"

namespace tessarin {

struct HttpOptions {
    // A PEM file of certificates trusted besides the system store; empty: the system store only.
    Text extraCaFile;
    // Time allowed for the connection (and TLS handshake) to stand.
    long connectTimeoutSeconds = 15;
    // The transfer is aborted when it stays below 1 byte/s for this long.
    long stallTimeoutSeconds = 30;
    // Time allowed for the whole request, redirects included, however steadily bytes arrive.
    long totalTimeoutSeconds = 60;
    // The most body bytes taken, counted after decoding (the client asks for compressed
    // bodies); one byte more fails the request. A body announced larger fails before it starts.
    std::uint64_t maxBodyBytes = std::uint64_t{4} << 20;
};

// What a request is for. Each purpose has its own limits:
enum class HttpPurpose {
    RepositoryText,     // "config.json", "plugin/PID.json": 4 MiB, 60 s
    Download,           // the updater and plugin libraries: 256 MiB, 10 minutes
    AvatarReply,        // the avatar service's reply: 64 KiB, connection 3 s, whole request 5 s
    AvatarPicture,      // the avatar picture: 16 MiB, connection 3 s, whole request 5 s
    BackgroundPicture,  // the random background picture: 16 MiB, 30 s
};

// The options for a purpose in a deployment: its limits and the deployment's extra CA file.
HttpOptions HttpOptionsFor(const Deployment& deployment, HttpPurpose purpose);

struct HttpResponse {
    long status = 0;  // the final HTTP status
    Bytes body;
};

// Takes the decoded body piece by piece as it arrives; a failure stops the transfer and becomes
// the request's failure.
using HttpBodySink = std::function<Outcome(std::string_view piece)>;

// GETs url, following at most 5 redirects (an HTTPS request never follows to plain HTTP), and
// hands the body of a 2xx response to sink; the body of any other status never reaches it. The
// final status, or why the request failed: no connection, a failed certificate or host name
// check, a time limit, a status outside 200-299, a body past the cap, a scheme other than http
// and https, or the sink's reason. The sink may have been given part of a body that then failed.
// Blocks; safe to call from any thread.
Result<long> HttpStream(const Text& url, const HttpOptions& options, const HttpBodySink& sink);

// The same, with the body held in memory.
Result<HttpResponse> HttpRequest(const Text& url, const HttpOptions& options);

// The body of a successful GET of url; empty for a failed request.
Bytes HttpGet(const Text& url, const HttpOptions& options);

}  // namespace tessarin
