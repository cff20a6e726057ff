/*
 * Turns the deployment's base addresses into full request addresses, fetches two kinds of picture
 * over HTTP and writes the script call that gives the page its user. Both fetches go through Body,
 * which returns either the reply's bytes or a reason naming the service and the address. The
 * avatar takes two requests in a row, because the first reply holds the address of the second; the
 * background takes one. Nothing is kept between calls: each result depends on the arguments and on
 * what the services answer.
 */
#include "ui/main/ProfileServices.h"

#include "json/JsonObject.h"
#include "platform/HttpGet.h"
#include "platform/TextConvert.h"

namespace tessarin {

namespace {

// The deployment names scheme and host; a closing "/" there would double the path's.
Text Endpoint(const Text& address, const char* path) {
    Text base = address;
    // Several closing slashes all go. The empty test has to come first, as back() is undefined on
    // an empty string; an empty base leaves just the path.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + path;
}

// Every byte but the unreserved characters as %XX, as a query value needs it.
Text PercentEncoded(const Text& value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    Text encoded;
    // The bytes are taken as unsigned so that one of 0x80 or more shifts to an index from 8 to 15
    // below; a signed char could give a negative one.
    for (const unsigned char c : value) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            // The high half comes first: '&' is 0x26 and becomes %26.
            encoded += kHex[c >> 4];
            encoded += kHex[c & 0xf];
        }
    }
    return encoded;
}

// Appends value to script with its quotes, walking it byte by byte. Bytes of 0x80 and above are
// copied as they are, apart from the two separators handled below, so multi-byte characters stay
// whole.
void AppendScriptString(Text& script, const Text& value) {
    static constexpr char kHex[] = "0123456789abcdef";
    script += '"';
    for (std::size_t i = 0; i < value.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        switch (c) {
            case '"':
                script += "\\\"";
                break;
            case '\\':
                script += "\\\\";
                break;
            case '\b':
                script += "\\b";
                break;
            case '\f':
                script += "\\f";
                break;
            case '\n':
                script += "\\n";
                break;
            case '\r':
                script += "\\r";
                break;
            case '\t':
                script += "\\t";
                break;
            default:
                if (c < 0x20) {
                    script += "\\u00";
                    script += kHex[c >> 4];
                    script += kHex[c & 0xf];
                } else if (c == 0xe2 && i + 2 < value.size() &&
                           static_cast<unsigned char>(value[i + 1]) == 0x80 &&
                           (static_cast<unsigned char>(value[i + 2]) == 0xa8 ||
                            static_cast<unsigned char>(value[i + 2]) == 0xa9)) {
                    // U+2028 and U+2029 end a line in older script engines.
                    script +=
                        static_cast<unsigned char>(value[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
                    // The separator is three bytes long, e2 80 a8 or e2 80 a9. Two are skipped
                    // here and the loop's own step passes the third.
                    i += 2;
                } else {
                    script += static_cast<char>(c);
                }
        }
    }
    script += '"';
}

// The one way to the network in these functions. what serves only the failure's text, which reads
// as what, the address and then the cause.
Result<Bytes> Body(const Text& address, const HttpOptions& options, const char* what) {
    Result<HttpResponse> response = HttpRequest(address, options);
    if (!response)
        return Result<Bytes>::Failed(Text(what) + " " + address + ": " + response.Reason());
    // The response is local and about to go, so its bytes are moved out instead of copied.
    return std::move(response->body);
}

}  // namespace

Text ProfilePageAddress(const Deployment& deployment) {
    return Endpoint(deployment.profilePageAddress, "/Tessarin/Pages/profile.html");
}

Text AvatarRequestAddress(const Deployment& deployment, const Text& qq) {
    // Encoding keeps the number inside its own parameter: "12&s=1" is sent as 12%26s%3D1 and
    // cannot change the s that follows.
    return Endpoint(deployment.avatarServiceAddress, "/g") + "?b=qq&nk=" + PercentEncoded(qq) +
           "&s=5";
}

Text BackgroundPictureAddress(const Deployment& deployment) {
    return Endpoint(deployment.pictureServiceAddress, "/acg");
}

// An empty value still gives "", so Load gets four arguments in fixed order. The values Al, a"b
// and two empty ones give Load("Al","a\"b","","").
Text BuildLoadCall(const Text& name, const Text& account, const Text& qq, const Text& email) {
    Text script = "Load(";
    AppendScriptString(script, name);
    script += ',';
    AppendScriptString(script, account);
    script += ',';
    AppendScriptString(script, qq);
    script += ',';
    AppendScriptString(script, email);
    script += ')';
    return script;
}

Result<Bytes> RequestQQAvatar(const Deployment& deployment, const Text& qq) {
    // The user-interface thread waits for both requests, so each has a short limit.
    const Text address = AvatarRequestAddress(deployment, qq);
    const Result<Bytes> body =
        Body(address, HttpOptionsFor(deployment, HttpPurpose::AvatarReply), "the avatar service");
    // Body's reason already names the service and the address, so it is passed on unchanged.
    if (!body)
        return body.AsOutcome();
    JsonObject reply;
    if (!reply.Parse(Utf8ToText(*body)))
        return Result<Bytes>::Failed("the avatar service " + address + ": the reply is not JSON");
    const Text pictureAddress = reply.GetText("img_url");
    // Stops here so that no second request goes out with an empty address.
    if (pictureAddress.empty())
        return Result<Bytes>::Failed("the avatar service " + address + ": no img_url");
    // The second request has its own purpose, and so its own options, and its own name in the
    // failure's text.
    return Body(pictureAddress, HttpOptionsFor(deployment, HttpPurpose::AvatarPicture),
                "the avatar picture");
}

// Unlike the avatar, the reply's body is itself the result; there is no JSON step between.
Result<Bytes> RequestBackgroundPicture(const Deployment& deployment) {
    return Body(BackgroundPictureAddress(deployment),
                HttpOptionsFor(deployment, HttpPurpose::BackgroundPicture),
                "the background picture");
}

}  // namespace tessarin
