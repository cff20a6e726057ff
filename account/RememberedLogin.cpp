/*
 * Keeps enciphered texts in files under the working folder and the remember choice in the
 * settings. Loading undoes the steps of saving in reverse order, so both need the same key text
 * and the shared cipher selector.
 */
#include "account/RememberedLogin.h"

#include "platform/Cipher.h"
#include "platform/Files.h"
#include "platform/ProgramFolder.h"
#include "platform/Settings.h"
#include "platform/TextConvert.h"

namespace tessarin {
namespace {

constexpr char kRememberSection[] = "page_login";
constexpr char kRememberKeyName[] = "login.remember";

}  // namespace

Text RememberKey(const Deployment& deployment) {
    return deployment.rememberKey;
}

bool SaveEncipheredText(const Deployment& deployment, const Text& file, const Text& keyText,
                        const Text& text) {
    const Bytes enciphered = EncipherBytes(TextToBytes(text), keyText, kCipherSelector);
    // An empty result counts as failure, and the file already there is left alone.
    if (enciphered.empty())
        return false;
    return WriteFileBytes(GetWorkingFolder(deployment) + file, enciphered, FileAccess::OwnerOnly)
        .Ok();
}

Text LoadEncipheredText(const Deployment& deployment, const Text& file, const Text& keyText) {
    const Bytes stored = ReadFileBytes(GetWorkingFolder(deployment) + file);
    // A missing file and an empty one look alike here, and neither reaches the cipher.
    if (stored.empty())
        return {};
    return ConvertToText(DecipherBytes(stored, keyText, kCipherSelector));
}

bool SaveRememberChoice(const Deployment& deployment, bool checked) {
    return WriteSetting(deployment, kSettingsFile, kRememberSection, kRememberKeyName,
                        checked ? "true" : "false")
        .Ok();
}

bool LoadRememberChoice(const Deployment& deployment) {
    return ReadSetting(deployment, kSettingsFile, kRememberSection, kRememberKeyName) == "true";
}

}  // namespace tessarin
