#include "repository/Download.h"

#include "platform/Files.h"
#include "platform/TextConvert.h"

namespace tessarin {

Text FetchText(const Text& address, int flag, const HttpOptions& options) {
    Bytes body = HttpGet(address, options);
    return flag == 1 ? Utf8ToText(body) : ConvertToText(body);
}

bool DownloadFile(const Text& localPath, const Text& address, const HttpOptions& options) {
    std::optional<HttpResponse> response = HttpRequest(address, options);
    if (!response || response->body.empty())
        return false;
    return WriteFileBytes(localPath, response->body);
}

}  // namespace tessarin
