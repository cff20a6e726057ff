#pragma once
// Folders, file search and whole-file read and write.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Result.h"
#include "platform/Types.h"

namespace tessarin {

// What a search or a test looks for.
enum class EntryKind { File, Folder, Any };

// True when path names an entry of that kind (a symbolic link counts as what it points to).
bool PathExists(const Text& path, EntryKind kind = EntryKind::Any);
// Creates the folder and any missing parent; true when the folder exists afterwards.
bool CreateFolder(const Text& path);
// The names (not paths) of the entries of folder that match the shell pattern ("*", "*.tqr.dll")
// and are of that kind, sorted byte-wise; "." and ".." never. Empty when the folder is missing.
std::vector<Text> ListFolder(const Text& folder, const Text& pattern, EntryKind kind);

// A search over one folder, taken one name at a time (the way the start-up looks for its folders
// and files). FindFile starts a new search; FindNext gives the next name; both give the empty
// text when nothing (more) matches.
class FileSearch {
  public:
    // pathPattern: a folder followed by "/" and a shell pattern, or a path without wildcards.
    Text FindFile(const Text& pathPattern, EntryKind kind);
    Text FindNext();
    void EndFindFile();

  private:
    std::vector<Text> names_;
    size_t next_ = 0;
};

// The whole file; empty when it is missing or unreadable.
Bytes ReadFileBytes(const Text& path);
// The whole file; std::nullopt when it is missing or cannot be read to its end.
std::optional<Bytes> ReadFileIfPresent(const Text& path);
// Who may read a file that WriteFileBytes or an AtomicFileWriter writes.
enum class FileAccess {
    Keep,       // a replaced file keeps its permission bits; a new one gets 0644 less the umask
    OwnerOnly,  // mode 0600 from the first byte on, whatever the file had
};

// Writes a new version of a file in pieces: the bytes go to a temporary file in the same folder,
// and Commit flushes it to disk and renames it over the target, so that the target is always
// either the old file or the new one, whole. Without a Commit (a failed step, or the writer going
// away) the temporary file is removed and the target stays as it was. Each failure names its step
// and the system's reason.
class AtomicFileWriter {
  public:
    explicit AtomicFileWriter(Text path, FileAccess access = FileAccess::Keep);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary file with the mode the target will have.
    Outcome Open();
    Outcome Append(std::string_view bytes);
    // Flushes, closes and renames the temporary file over the target.
    Outcome Commit();
    // Removes the temporary file; the target stays as it was.
    void Abandon();

    const Text& Path() const { return path_; }
    // The temporary file while one is open; empty otherwise.
    const Text& TemporaryPath() const { return temporary_; }
    std::uint64_t Size() const { return size_; }

  private:
    Outcome Fail(const char* step, int error);

    Text path_;
    FileAccess access_;
    Text temporary_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Replaces the file with bytes, creating it when missing, through an AtomicFileWriter.
Outcome WriteFileBytes(const Text& path, const Bytes& bytes, FileAccess access = FileAccess::Keep);
// Adds the execute bits matching the file's read bits; true on success.
bool SetExecutable(const Text& path);
// Removes a file; true when it is gone afterwards.
bool RemoveFile(const Text& path);

}  // namespace tessarin
