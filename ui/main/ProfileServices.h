#pragma once
// The main window's three outside endpoints: the profile web page, the QQ avatar service and the
// random-picture service. The deployment gives each one's scheme and host (with the port); the
// paths are the program's.

#include "platform/Deployment.h"
#include "platform/Result.h"
#include "platform/Types.h"

namespace tessarin {

// The profile page: ProfilePageAddress + "/Tessarin/Pages/profile.html".
Text ProfilePageAddress(const Deployment& deployment);
// The avatar request for a QQ number: AvatarServiceAddress + "/g?b=qq&nk=" + the number
// percent-encoded + "&s=5".
Text AvatarRequestAddress(const Deployment& deployment, const Text& qq);
// The random background picture: PictureServiceAddress + "/acg".
Text BackgroundPictureAddress(const Deployment& deployment);

// The script that hands the user to the profile page: Load("name","account","qq","email"),
// without blanks. Each value is a double-quoted script string in which a backslash, a double
// quote and every control character are escaped as JSON escapes them, and U+2028 and U+2029 as
// \u2028 and \u2029, so that it reaches Load unchanged and adds no script of its own.
Text BuildLoadCall(const Text& name, const Text& account, const Text& qq, const Text& email);

// The avatar picture of a QQ number: the service's reply (at most 64 KiB, UTF-8 JSON) names the
// picture's address in its text "img_url", which is requested unchanged (at most 16 MiB). Each
// request may take 3 s to connect and 5 s in all. Fails, with the reason, when either request
// fails or passes its limits, or the reply is not JSON with a non-empty "img_url". Blocks for
// both requests; safe on any thread.
Result<Bytes> RequestQQAvatar(const Deployment& deployment, const Text& qq);
// A random background picture from the picture service: at most 16 MiB, within 30 s. Blocks;
// safe on any thread.
Result<Bytes> RequestBackgroundPicture(const Deployment& deployment);

}  // namespace tessarin
