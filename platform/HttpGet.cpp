/*
 * Fetches an http or https address with libcurl and passes the body on in pieces, within limits of
 * size and time. HttpStream sets up the request, and while it runs libcurl calls TakeHeader for
 * header lines and TakeBody for body pieces, which share one Transfer. A callback that wants to
 * end the request stores its reason there and returns 0, and HttpStream reports that reason ahead
 * of libcurl's own. HttpRequest collects the pieces in memory on top of this, and HttpGet keeps
 * only the bytes.
 */
#include "platform/HttpGet.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/TextConvert.h"

namespace tessarin {

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Global initialisation has to be complete before a handle is made; call_once makes threads with a
// simultaneous first request wait for it.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Only text is lowered before comparing, so prefix must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

// Header lines arrive with their CR LF, so the end is stripped of more characters than the front.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

bool Is2xx(long status) {
    return status >= 200 && status <= 299;
}

// The folder of hashed certificates that libcurl would use by default, or Debian's.
Text SystemCaPath() {
    const char* path = curl_version_info(CURLVERSION_NOW)->capath;
    return path && *path ? Text(path) : Text("/etc/ssl/certs");
}

Text TooLarge(std::uint64_t limit) {
    return "the body passed the limit of " + ConvertToText(static_cast<std::int64_t>(limit)) +
           " bytes";
}

// One request's progress, shared by its two callbacks.
struct Transfer {
    CURL* curl = nullptr;
    // References are enough because the request runs to its end inside HttpStream, while the
    // caller's options and sink still exist.
    const HttpOptions& options;
    const HttpBodySink& sink;
    // Never above maxBodyBytes, which TakeBody relies on when it subtracts.
    std::uint64_t received = 0;
    bool encoded = false;  // the current response names a content encoding
    Text stopped{};        // why a callback ended the transfer
};

long ResponseCode(CURL* curl) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

size_t TakeHeader(char* data, size_t size, size_t count, void* user) {
    Transfer& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    const std::string_view line(data, length);
    // Each response in a redirect chain sends its own headers, so an encoding named by an earlier
    // one must not carry over to the next.
    if (line.starts_with("HTTP/")) {  // a new response: after a redirect, or a 1xx
        transfer.encoded = false;
    } else if (StartsWithNoCase(line, "content-encoding:")) {
        // 17 is the length of "content-encoding:".
        std::string_view value = Trimmed(line.substr(17));
        transfer.encoded = !value.empty() && value != "identity";
    } else if (Trimmed(line).empty() && Is2xx(ResponseCode(transfer.curl)) && !transfer.encoded) {
        // A plain body announces its decoded size: one that cannot fit fails before it starts.
        curl_off_t announced = -1;
        // The blank line closes the headers, so status and length are known by now. Without an
        // announced length the value is not positive and only TakeBody's count applies. An encoded
        // body is not tested here, since its announced length is that of the encoded form.
        curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced > 0 &&
            static_cast<std::uint64_t>(announced) > transfer.options.maxBodyBytes) {
            transfer.stopped =
                "the body's announced " + ConvertToText(static_cast<std::int64_t>(announced)) +
                " bytes pass the limit of " +
                ConvertToText(static_cast<std::int64_t>(transfer.options.maxBodyBytes)) + " bytes";
            // Any count other than the one received makes libcurl abort the transfer.
            return 0;
        }
    }
    return length;
}

size_t TakeBody(char* data, size_t size, size_t count, void* user) {
    Transfer& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    if (length == 0)
        return 0;
    // Redirects are followed without their bodies; what comes here is the final response's.
    const long status = ResponseCode(transfer.curl);
    // The body of an error page must not reach the sink, which would take it for the content asked
    // for.
    if (!Is2xx(status)) {
        transfer.stopped = "HTTP status " + ConvertToText(static_cast<std::int64_t>(status));
        return 0;
    }
    // Subtracting from the limit cannot wrap, while adding to the count could. With a limit of 100
    // and 90 received, a piece of 10 still passes and one of 11 stops the transfer.
    if (length > transfer.options.maxBodyBytes - transfer.received) {
        transfer.stopped = TooLarge(transfer.options.maxBodyBytes);
        return 0;
    }
    transfer.received += length;
    Outcome taken = transfer.sink(std::string_view(data, length));
    if (!taken) {
        transfer.stopped = taken.Reason();
        return 0;
    }
    return length;
}

}  // namespace

// Limits a case does not set keep the defaults of HttpOptions, such as the connect timeout of a
// download.
HttpOptions HttpOptionsFor(const Deployment& deployment, HttpPurpose purpose) {
    HttpOptions options;
    options.extraCaFile = deployment.extraCaFile;
    switch (purpose) {
        case HttpPurpose::RepositoryText:
            options.maxBodyBytes = 4 * kMiB;
            options.totalTimeoutSeconds = 60;
            break;
        case HttpPurpose::Download:
            options.maxBodyBytes = 256 * kMiB;
            options.totalTimeoutSeconds = 10 * 60;
            break;
        case HttpPurpose::AvatarReply:
            options.maxBodyBytes = 64 * 1024;
            options.connectTimeoutSeconds = 3;
            options.totalTimeoutSeconds = 5;
            break;
        case HttpPurpose::AvatarPicture:
            options.maxBodyBytes = 16 * kMiB;
            options.connectTimeoutSeconds = 3;
            options.totalTimeoutSeconds = 5;
            break;
        case HttpPurpose::BackgroundPicture:
            options.maxBodyBytes = 16 * kMiB;
            options.totalTimeoutSeconds = 30;
            break;
    }
    return options;
}

Result<long> HttpStream(const Text& url, const HttpOptions& options, const HttpBodySink& sink) {
    bool https = url.starts_with("https://");
    if (!https && !url.starts_with("http://"))
        return Result<long>::Failed("not an http or https address");
    InitCurlOnce();
    CURL* curl = curl_easy_init();
    if (!curl)
        return Result<long>::Failed("libcurl could not start a request");

    Transfer transfer{curl, options, sink};
    char error[CURL_ERROR_SIZE] = {};
    // libcurl writes into this buffer while the request runs, so it has to outlive the handle's
    // use.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // A request begun over https cannot be redirected down to plain http, while one begun over
    // http may move up to https.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    // No proxy: the program reads no environment, and libcurl would take one from there.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // The peer check covers the chain and this one the name: without it, a valid certificate for
    // another host would be accepted.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.extraCaFile.empty()) {
        // CAINFO would replace the system bundle; the system folder keeps it trusted as well.
        curl_easy_setopt(curl, CURLOPT_CAINFO, options.extraCaFile.c_str());
        Text caPath = SystemCaPath();
        curl_easy_setopt(curl, CURLOPT_CAPATH, caPath.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds);
    // Together with the next option: a transfer slower than one byte a second for
    // stallTimeoutSeconds is given up, even when the total time is not used up.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.stallTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, options.totalTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, TakeHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, TakeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

    CURLcode code = curl_easy_perform(curl);
    // Has to be read before the cleanup, which frees the handle.
    const long status = ResponseCode(curl);
    curl_easy_cleanup(curl);
    // After a callback has stopped the transfer, libcurl knows only of a failed write, so the
    // stored reason comes first.
    if (!transfer.stopped.empty())
        return Result<long>::Failed(transfer.stopped);
    if (code != CURLE_OK) {
        // The buffer stays empty for some errors; the general text for the code stands in then.
        std::string_view detail = Trimmed(error);
        return Result<long>::Failed(detail.empty() ? Text(curl_easy_strerror(code)) : Text(detail));
    }
    // A response without a body, such as a bare 404, never reaches TakeBody, so the status is
    // tested again here.
    if (!Is2xx(status))
        return Result<long>::Failed("HTTP status " +
                                    ConvertToText(static_cast<std::int64_t>(status)));
    return status;
}

Result<HttpResponse> HttpRequest(const Text& url, const HttpOptions& options) {
    HttpResponse response;
    Result<long> status = HttpStream(url, options, [&response](std::string_view piece) {
        // The body stays within maxBodyBytes because TakeBody counts each piece before handing it
        // over. On failure the partial body goes away with response.
        response.body.append(piece);
        return Outcome();
    });
    if (!status)
        return status.AsOutcome();
    response.status = *status;
    return response;
}

// A failure and a successful empty body look alike here; HttpRequest tells them apart.
Bytes HttpGet(const Text& url, const HttpOptions& options) {
    Result<HttpResponse> response = HttpRequest(url, options);
    return response ? std::move(response->body) : Bytes();
}

}  // namespace tessarin
