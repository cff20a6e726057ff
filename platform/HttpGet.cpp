#include "platform/HttpGet.h"

#include <curl/curl.h>

#include <mutex>

namespace tessarin {

namespace {

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t AppendBody(char* data, size_t size, size_t count, void* userData) {
    static_cast<Bytes*>(userData)->append(data, size * count);
    return size * count;
}

bool StartsWith(const Text& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The folder of hashed certificates that libcurl would use by default, or Debian's.
Text SystemCaPath() {
    const char* path = curl_version_info(CURLVERSION_NOW)->capath;
    return path && *path ? Text(path) : Text("/etc/ssl/certs");
}

}  // namespace

HttpOptions HttpOptionsFor(const Deployment& deployment) {
    HttpOptions options;
    options.extraCaFile = deployment.extraCaFile;
    return options;
}

std::optional<HttpResponse> HttpRequest(const Text& url, const HttpOptions& options) {
    bool https = StartsWith(url, "https://");
    if (!https && !StartsWith(url, "http://"))
        return std::nullopt;
    InitCurlOnce();
    CURL* curl = curl_easy_init();
    if (!curl)
        return std::nullopt;

    HttpResponse response;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    // No proxy: the program reads no environment, and libcurl would take one from there.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.extraCaFile.empty()) {
        // CAINFO would replace the system bundle; the system folder keeps it trusted as well.
        curl_easy_setopt(curl, CURLOPT_CAINFO, options.extraCaFile.c_str());
        Text caPath = SystemCaPath();
        curl_easy_setopt(curl, CURLOPT_CAPATH, caPath.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.stallTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);

    CURLcode result = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK || response.status < 200 || response.status > 299)
        return std::nullopt;
    return response;
}

Bytes HttpGet(const Text& url, const HttpOptions& options) {
    std::optional<HttpResponse> response = HttpRequest(url, options);
    return response ? std::move(response->body) : Bytes();
}

}  // namespace tessarin
