#pragma once
// The program folder: the folder that holds config/, plugins/ and update.exe. It is the
// executable's folder unless the deployment names another one (tests run in temporary folders).

#include "platform/Deployment.h"
#include "platform/Types.h"

namespace tessarin {

// The folder of the running executable (from /proc/self/exe), without a trailing "/"; empty when
// it cannot be read.
Text ExecutableFolder();

// The program folder without a trailing "/": deployment.programFolder when set, else
// ExecutableFolder().
Text GetProgramFolder(const Deployment& deployment);
// The folder that settings paths are formed from. The program relies on it being the program
// folder, so it gives the same folder as GetProgramFolder.
Text GetWorkingFolder(const Deployment& deployment);

}  // namespace tessarin
