/*
 * Finds the folder that other paths are built on, from the deployment or else from the link to the
 * running executable.
 */
#include "platform/ProgramFolder.h"

#include <unistd.h>

#include <climits>

namespace tessarin {

Text ExecutableFolder() {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink adds no terminating null, and a filled buffer may hold a cut path, so that counts
    // as a failure.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer)
        return {};
    Text path(buffer, static_cast<size_t>(length));
    size_t slash = path.rfind('/');
    if (slash == Text::npos)
        return {};
    // The executable in "/" itself: the folder is "/", kept so that the path stays absolute.
    return slash == 0 ? Text("/") : path.substr(0, slash);
}

Text GetProgramFolder(const Deployment& deployment) {
    if (deployment.programFolder.empty())
        return ExecutableFolder();
    Text folder = deployment.programFolder;
    // The size test leaves "/" whole, while "/opt/t//" becomes "/opt/t".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

Text GetWorkingFolder(const Deployment& deployment) {
    return GetProgramFolder(deployment);
}

}  // namespace tessarin
