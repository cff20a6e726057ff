/*
 * Forms the path by plain joining, without adding a separator, and leaves the work to the INI
 * functions; no value is kept here between calls.
 */
#include "platform/Settings.h"

#include "platform/IniFile.h"
#include "platform/ProgramFolder.h"

namespace tessarin {

Text ReadSetting(const Deployment& deployment, const Text& file, const Text& section,
                 const Text& key) {
    return ReadIniValue(GetWorkingFolder(deployment) + file, section, key);
}

Outcome WriteSetting(const Deployment& deployment, const Text& file, const Text& section,
                     const Text& key, const Text& value) {
    return WriteIniValue(GetWorkingFolder(deployment) + file, section, key, value);
}

}  // namespace tessarin
