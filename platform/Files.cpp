#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>

namespace tessarin {

namespace {

bool MatchesKind(const struct stat& info, EntryKind kind) {
    switch (kind) {
        case EntryKind::File:
            return S_ISREG(info.st_mode);
        case EntryKind::Folder:
            return S_ISDIR(info.st_mode);
        case EntryKind::Any:
            return true;
    }
    return false;
}

Text FolderOf(const Text& path) {
    size_t slash = path.rfind('/');
    if (slash == Text::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool WriteAll(int fd, const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// A temporary file beside path, opened for writing; -1 when none could be made.
int OpenTemporaryBeside(const Text& path, mode_t mode, Text& temporary) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[32];
        snprintf(suffix, sizeof suffix, ".%016llx.part", static_cast<unsigned long long>(random()));
        temporary = path + suffix;
        int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

}  // namespace

bool PathExists(const Text& path, EntryKind kind) {
    struct stat info {};
    if (path.empty() || stat(path.c_str(), &info) != 0)
        return false;
    return MatchesKind(info, kind);
}

bool CreateFolder(const Text& path) {
    if (path.empty())
        return false;
    if (PathExists(path, EntryKind::Folder))
        return true;
    Text parent = FolderOf(path);
    if (parent != path && parent != "." && !PathExists(parent, EntryKind::Folder)) {
        if (!CreateFolder(parent))
            return false;
    }
    if (mkdir(path.c_str(), 0755) == 0)
        return true;
    return errno == EEXIST && PathExists(path, EntryKind::Folder);
}

std::vector<Text> ListFolder(const Text& folder, const Text& pattern, EntryKind kind) {
    std::vector<Text> names;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return names;
    while (struct dirent* entry = readdir(dir)) {
        Text name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) != 0)
            continue;
        struct stat info {};
        Text full = folder + "/" + name;
        if (stat(full.c_str(), &info) != 0 || !MatchesKind(info, kind))
            continue;
        names.push_back(std::move(name));
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

Text FileSearch::FindFile(const Text& pathPattern, EntryKind kind) {
    names_.clear();
    next_ = 0;
    size_t slash = pathPattern.rfind('/');
    Text pattern = slash == Text::npos ? pathPattern : pathPattern.substr(slash + 1);
    if (pattern.empty())
        return {};
    Text folder = slash == Text::npos ? Text(".") : FolderOf(pathPattern);
    names_ = ListFolder(folder, pattern, kind);
    return FindNext();
}

Text FileSearch::FindNext() {
    if (next_ >= names_.size())
        return {};
    return names_[next_++];
}

void FileSearch::EndFindFile() {
    names_.clear();
    next_ = 0;
}

std::optional<Bytes> ReadFileIfPresent(const Text& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    Bytes bytes;
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    if (!ok)
        return std::nullopt;
    return bytes;
}

Bytes ReadFileBytes(const Text& path) {
    return ReadFileIfPresent(path).value_or(Bytes());
}

bool WriteFileBytes(const Text& path, const Bytes& bytes, FileAccess access) {
    if (path.empty() || PathExists(path, EntryKind::Folder))
        return false;
    const bool ownerOnly = access == FileAccess::OwnerOnly;
    Text temporary;
    // An owner-only file is never readable by others, not even while it is being written.
    int fd = OpenTemporaryBeside(path, ownerOnly ? 0600 : 0644, temporary);
    if (fd < 0)
        return false;
    struct stat old {};
    bool ok = true;
    if (ownerOnly)
        ok = fchmod(fd, 0600) == 0;
    else if (stat(path.c_str(), &old) == 0)
        ok = fchmod(fd, old.st_mode & 07777) == 0;
    ok = ok && WriteAll(fd, bytes) && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    if (ok && rename(temporary.c_str(), path.c_str()) == 0) {
        // The rename itself becomes durable with the folder's entry.
        int dirFd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            fsync(dirFd);
            close(dirFd);
        }
        return true;
    }
    unlink(temporary.c_str());
    return false;
}

bool SetExecutable(const Text& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return false;
    mode_t mode = info.st_mode & 07777;
    mode |= (mode & 0444) >> 2;
    return chmod(path.c_str(), mode) == 0;
}

bool RemoveFile(const Text& path) {
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace tessarin
