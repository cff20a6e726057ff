#pragma once
// The settings file: one value at a time, at the working folder + file.

#include "platform/Deployment.h"
#include "platform/Result.h"
#include "platform/Types.h"

namespace tessarin {

// The program's settings file, relative to the working folder.
inline constexpr const char* kSettingsFile = "/config/settings.ini";

// The value of key in section of the INI file at the working folder + file (file begins with
// "/", say kSettingsFile); empty when the file, section or key is absent.
Text ReadSetting(const Deployment& deployment, const Text& file, const Text& section,
                 const Text& key);
// Writes the value, creating the file, section or key when absent (the file's folder must
// exist); every other line of the file stays as it was. Success, or why not.
Outcome WriteSetting(const Deployment& deployment, const Text& file, const Text& section,
                     const Text& key, const Text& value);

}  // namespace tessarin
