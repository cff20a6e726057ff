/*
 * Writes the bytes to a temporary file and moves it over the target once they are flushed. The
 * first failed step skips those after it, and the temporary file is removed.
 */
#include "account/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace tessarin {
namespace {

bool WriteAll(int fd, const Bytes& bytes) {
    size_t done = 0;
    // One write may take fewer bytes than asked: if 4 of 10 go out, the next call starts at offset
    // 4 with 6 left.
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

bool WritePrivateFile(const Text& path, const Bytes& bytes) {
    if (path.empty())
        return false;
    Text temporary = path + ".XXXXXX";
    // mkstemp creates the file with mode 0600 whatever the umask.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // close stands before ok so that the descriptor is closed even after a failure.
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Make the rename itself durable.
    const auto slash = path.rfind('/');
    // "name" gives ".", "/name" gives "/" and "/a/name" gives "/a".
    const Text folder = slash == Text::npos ? Text(".")
                        : slash == 0        ? Text("/")
                                            : path.substr(0, slash);
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}

}  // namespace tessarin
