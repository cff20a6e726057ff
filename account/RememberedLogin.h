#pragma once
// The remembered login: the account and password of the last login (when "记住我" was checked)
// and of the last registration, enciphered under the deployment's key text, and the remember
// choice in the settings file.

#include "platform/Deployment.h"
#include "platform/Types.h"

namespace tessarin {

// Files relative to the working folder.
inline constexpr const char* kRememberedLoginFile = "/config/temp";
inline constexpr const char* kRegisteredLoginFile = "/config/local_data.ini";
// Separates the account from the password in the plain content.
inline constexpr const char* kCredentialSeparator = "\r\n";

// The key text of both files: the deployment's (the build's TESSARIN_REMEMBER_KEY).
Text RememberKey(const Deployment& deployment);

// Enciphers text under keyText and writes it as the file (relative to the working folder, say
// kRememberedLoginFile), replacing it atomically, readable by its owner only. True when written;
// the callers do not report a failure.
bool SaveEncipheredText(const Deployment& deployment, const Text& file, const Text& keyText,
                        const Text& text);
// The deciphered text of the file; empty when it is missing, empty, damaged or written under
// another key text.
Text LoadEncipheredText(const Deployment& deployment, const Text& file, const Text& keyText);

// Writes "true" or "false" as "page_login"/"login.remember" of the settings file (what a click
// on the remember box does). True when written.
bool SaveRememberChoice(const Deployment& deployment, bool checked);
// True only when the setting reads exactly "true".
bool LoadRememberChoice(const Deployment& deployment);

}  // namespace tessarin
