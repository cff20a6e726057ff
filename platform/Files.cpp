/*
 * Looks up, lists, reads and replaces files through the POSIX calls. Lookups and reads show
 * trouble as false, an empty list or no value, while writing returns an Outcome with the step and
 * the reason. A writer is used as Open, any number of Append calls, then Commit; its descriptor
 * and temporary name are the state these share, and failures, a new Open and the destructor all
 * clean up through Abandon. A search works on a list of names taken when it starts, so later
 * changes in the folder do not show.
 */
#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

// "a/b" gives "a", "/b" gives "/" and "b" gives "."; "a/b/" gives "a/b", as only the last slash
// counts.
Text FolderOf(const Text& path) {
    size_t slash = path.rfind('/');
    if (slash == Text::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// A temporary file beside path, opened for writing; -1 (with errno set) when none could be made.
int OpenTemporaryBeside(const Text& path, mode_t mode, Text& temporary) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[32];
        snprintf(suffix, sizeof suffix, ".%016llx.part", static_cast<unsigned long long>(random()));
        temporary = path + suffix;
        // O_EXCL refuses a name that already exists, a symbolic link included, so a clash costs
        // only another attempt with a new suffix. Other errors would come back on each attempt and
        // end the loop.
        int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            break;
    }
    temporary.clear();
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
    // For "a/b/c" the calls go down to "a" and create the folders on the way back. The root is its
    // own parent, so comparing with path stops the recursion there.
    if (parent != path && parent != "." && !PathExists(parent, EntryKind::Folder)) {
        if (!CreateFolder(parent))
            return false;
    }
    if (mkdir(path.c_str(), 0755) == 0)
        return true;
    // Another process may have made the folder since the test above, and for "a/b/" the recursion
    // has just made it as "a/b". Both count as success; a plain file of that name does not.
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
        // FNM_PERIOD makes a leading dot match only a literal dot, so "*" passes over hidden
        // entries.
        if (fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) != 0)
            continue;
        struct stat info {};
        Text full = folder + "/" + name;
        // stat follows links, so a link whose target is gone is left out, even for EntryKind::Any.
        if (stat(full.c_str(), &info) != 0 || !MatchesKind(info, kind))
            continue;
        names.push_back(std::move(name));
    }
    closedir(dir);
    // readdir promises no order; sorting gives callers the same sequence on each run.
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
            // What was read so far is dropped, so a caller never takes part of a file for the
            // whole.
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

AtomicFileWriter::AtomicFileWriter(Text path, FileAccess access)
    : path_(std::move(path)), access_(access) {}

AtomicFileWriter::~AtomicFileWriter() {
    Abandon();
}

// The error number arrives as an argument because the close and unlink in Abandon may overwrite
// errno before the text is made.
Outcome AtomicFileWriter::Fail(const char* step, int error) {
    Abandon();
    return Outcome::Failed(Text(step) + " " + path_ + ": " + std::strerror(error));
}

Outcome AtomicFileWriter::Open() {
    Abandon();
    if (path_.empty())
        return Outcome::Failed("no file named");
    if (PathExists(path_, EntryKind::Folder))
        return Outcome::Failed(path_ + " is a folder");
    const bool ownerOnly = access_ == FileAccess::OwnerOnly;
    // An owner-only file is never readable by others, not even while it is being written.
    fd_ = OpenTemporaryBeside(path_, ownerOnly ? 0600 : 0644, temporary_);
    if (fd_ < 0)
        return Fail("create a temporary file beside", errno);
    // The umask trims the mode given to open but not the one given to fchmod, so an existing
    // file's bits, say 0775, carry over exactly. Without an old file the trimmed mode stays.
    struct stat old {};
    if (ownerOnly) {
        if (fchmod(fd_, 0600) != 0)
            return Fail("set the mode of the temporary file for", errno);
    } else if (stat(path_.c_str(), &old) == 0 && fchmod(fd_, old.st_mode & 07777) != 0) {
        return Fail("copy the mode to the temporary file for", errno);
    }
    size_ = 0;
    return {};
}

Outcome AtomicFileWriter::Append(std::string_view bytes) {
    if (fd_ < 0)
        return Outcome::Failed("write " + path_ + ": not open");
    while (!bytes.empty()) {
        // write may take only part of the bytes; the rest goes out in the next round. After a
        // failure the writer is closed, so further Append or Commit calls report "not open".
        ssize_t n = write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Fail("write the temporary file for", errno);
        }
        bytes.remove_prefix(static_cast<size_t>(n));
        size_ += static_cast<std::uint64_t>(n);
    }
    return {};
}

Outcome AtomicFileWriter::Commit() {
    if (fd_ < 0)
        return Outcome::Failed("write " + path_ + ": not open");
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (fsync(fd_) != 0)
        return Fail("flush the temporary file for", errno);
    int fd = fd_;
    // Cleared before the close, so that Abandon, reached through Fail, does not close the same
    // number again after another thread may have been given it.
    fd_ = -1;
    if (close(fd) != 0)
        return Fail("close the temporary file for", errno);
    if (rename(temporary_.c_str(), path_.c_str()) != 0)
        return Fail("rename the temporary file to", errno);
    temporary_.clear();
    // The rename itself becomes durable with the folder's entry.
    int dirFd = open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The target is already the new file here, so trouble with the folder does not change the
    // outcome.
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return {};
}

// Works in any state, also before Open and twice in a row; after a Commit there is no file left
// for it to remove.
void AtomicFileWriter::Abandon() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    if (!temporary_.empty())
        unlink(temporary_.c_str());
    temporary_.clear();
    size_ = 0;
}

Outcome WriteFileBytes(const Text& path, const Bytes& bytes, FileAccess access) {
    AtomicFileWriter writer(path, access);
    Outcome outcome = writer.Open();
    if (outcome)
        outcome = writer.Append(bytes);
    if (outcome)
        outcome = writer.Commit();
    return outcome;
}

bool SetExecutable(const Text& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return false;
    mode_t mode = info.st_mode & 07777;
    // Shifting the read bits by two puts them on the execute bits: 0640 has 0440, which becomes
    // 0110, and the result is 0750.
    mode |= (mode & 0444) >> 2;
    return chmod(path.c_str(), mode) == 0;
}

// A file that was not there counts as removed; a folder is refused by unlink and gives false.
bool RemoveFile(const Text& path) {
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace tessarin
