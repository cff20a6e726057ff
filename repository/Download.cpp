#include "repository/Download.h"

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/TextConvert.h"

namespace tessarin {

Result<Text> FetchText(const Text& address, int flag, const HttpOptions& options) {
    Result<HttpResponse> response = HttpRequest(address, options);
    if (!response)
        return response.AsOutcome();
    return flag == 1 ? Utf8ToText(response->body) : ConvertToText(response->body);
}

bool FetchDocument(JsonObject& document, const Text& address, const HttpOptions& options) {
    Result<Text> text = FetchText(address, 1, options);
    if (!text)
        LogFailure("fetch " + address, text.Reason());
    // Parsed in every case, so that a failure leaves no document of an earlier run.
    if (document.Parse(text ? *text : Text()))
        return true;
    if (text)
        LogFailure("read " + address,
                   text->empty() ? "the body is empty" : "does not parse as a JSON document");
    return false;
}

Outcome DownloadFile(const Text& localPath, const Text& address, const HttpOptions& options,
                     const DownloadCheck& check) {
    // Opened with the first byte, so that a failed request leaves no trace on the disk.
    AtomicFileWriter writer(localPath);
    bool opened = false;
    Result<long> status = HttpStream(address, options, [&](std::string_view piece) {
        if (!opened) {
            if (Outcome open = writer.Open(); !open)
                return open;
            opened = true;
        }
        return writer.Append(piece);
    });
    if (!status)
        return status.AsOutcome();
    if (writer.Size() == 0)
        return Outcome::Failed("the body is empty");
    if (check) {
        if (Outcome fits = check(writer.TemporaryPath()); !fits)
            return fits;
    }
    return writer.Commit();
}

}  // namespace tessarin
