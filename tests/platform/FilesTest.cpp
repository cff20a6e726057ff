/*
 * Checks folder listing and searching, whole-file reads and writes, and the atomic replacement of
 * files, all inside temporary folders. An AtomicFileWriter collects bytes in a temporary file
 * beside the target and puts it in the target's place on Commit. The tests look at contents,
 * permission bits and folder listings to show that a failed or abandoned write leaves the old file
 * as it was.
 */
#include "platform/Files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace tessarin {
namespace {

mode_t ModeOf(const Text& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    // The mask drops the file type bits and keeps the permissions, so the result compares directly
    // with chmod values.
    return info.st_mode & 07777;
}

TEST(Folders, CreateTestAndList) {
    testing::TempFolder folder;
    EXPECT_TRUE(PathExists(folder.Path(), EntryKind::Folder));
    EXPECT_FALSE(PathExists(folder.Path(), EntryKind::File));
    EXPECT_TRUE(CreateFolder(folder / "a/b/c"));
    EXPECT_TRUE(CreateFolder(folder / "a/b/c"));  // already there
    EXPECT_TRUE(PathExists(folder / "a/b/c", EntryKind::Folder));
    ASSERT_TRUE(WriteFileBytes(folder / "file", "x"));
    EXPECT_FALSE(CreateFolder(folder / "file"));
    // A plain file blocks the path whether it is the last part or one in the middle.
    EXPECT_FALSE(CreateFolder(folder / "file/sub"));
    EXPECT_FALSE(CreateFolder(""));
    EXPECT_FALSE(PathExists(""));

    ASSERT_TRUE(CreateFolder(folder / "list/Beta"));
    ASSERT_TRUE(CreateFolder(folder / "list/Alpha"));
    ASSERT_TRUE(CreateFolder(folder / "list/.hidden"));
    ASSERT_TRUE(WriteFileBytes(folder / "list/Alpha.tqr.dll", "x"));
    // Beta was created first, so the expected order shows that names come back sorted. The name
    // with a leading dot is left out, which is also why the count for any kind is 3.
    EXPECT_EQ(ListFolder(folder / "list", "*", EntryKind::Folder),
              (std::vector<Text>{"Alpha", "Beta"}));
    EXPECT_EQ(ListFolder(folder / "list", "*.tqr.dll", EntryKind::File),
              (std::vector<Text>{"Alpha.tqr.dll"}));
    EXPECT_EQ(ListFolder(folder / "list", "*", EntryKind::Any).size(), 3u);
    EXPECT_TRUE(ListFolder(folder / "missing", "*", EntryKind::Any).empty());
}

TEST(FileSearch, GivesOneNameAtATime) {
    testing::TempFolder folder;
    ASSERT_TRUE(CreateFolder(folder / "config"));
    ASSERT_TRUE(WriteFileBytes(folder / "update.exe", "x"));
    FileSearch search;
    EXPECT_EQ(search.FindFile(folder / "config", EntryKind::Folder), "config");
    EXPECT_EQ(search.FindNext(), "");
    EXPECT_EQ(search.FindFile(folder / "config", EntryKind::File), "");
    // A new FindFile drops the search before it. Results are bare names without the folder, and an
    // empty string marks the end.
    EXPECT_EQ(search.FindFile(folder / "update.exe", EntryKind::File), "update.exe");
    EXPECT_EQ(search.FindFile(folder / "plugins", EntryKind::Folder), "");
    EXPECT_EQ(search.FindFile(folder / "*", EntryKind::Any), "config");
    EXPECT_EQ(search.FindNext(), "update.exe");
    EXPECT_EQ(search.FindNext(), "");
    search.FindFile(folder / "*", EntryKind::Any);
    // update.exe would have come next; ending the search discards it.
    search.EndFindFile();
    EXPECT_EQ(search.FindNext(), "");
}

TEST(WriteFileBytes, ReplacesWholeAndLeavesNoTemporaryFile) {
    testing::TempFolder folder;
    Text path = folder / "update.exe";
    EXPECT_EQ(ReadFileBytes(path), "");
    // ReadFileBytes gives an empty result for a missing file and for an empty one;
    // ReadFileIfPresent tells them apart by returning no value.
    EXPECT_FALSE(ReadFileIfPresent(path).has_value());
    ASSERT_TRUE(WriteFileBytes(path, "old"));
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(SetExecutable(path));
    // Execute permission is added where read permission exists: 6 becomes 7, 4 becomes 5, and 0
    // stays 0.
    EXPECT_EQ(ModeOf(path), 0750u);
    // 196615 bytes cover three 64 KiB blocks and a remainder of 7, so lost or repeated pieces
    // would show. The factor 31 makes the fill run through all 256 byte values.
    Bytes large(3 * 65536 + 7, '\0');
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 31);
    mode_t before = ModeOf(path);
    ASSERT_TRUE(WriteFileBytes(path, large));
    EXPECT_EQ(ReadFileBytes(path), large);
    EXPECT_EQ(ModeOf(path), before) << "a replaced file keeps its permission bits";
    ASSERT_TRUE(WriteFileBytes(path, ""));
    EXPECT_EQ(ReadFileIfPresent(path), Bytes());
    EXPECT_EQ(ListFolder(folder.Path(), "*", EntryKind::Any), (std::vector<Text>{"update.exe"}));
}

TEST(WriteFileBytes, FailsWithoutTouchingAnything) {
    testing::TempFolder folder;
    ASSERT_TRUE(CreateFolder(folder / "dir"));
    struct Case {
        Text path;
        Text reason;
    } cases[] = {
        {folder / "missing/file", "create a temporary file beside " + (folder / "missing/file") +
                                      ": No such file or directory"},
        {"", "no file named"},
        {folder / "dir", folder / "dir is a folder"},
    };
    for (const Case& c : cases) {
        Outcome written = WriteFileBytes(c.path, "x");
        EXPECT_FALSE(written) << c.path;
        EXPECT_EQ(written.Reason(), c.reason);
    }
    EXPECT_TRUE(PathExists(folder / "dir", EntryKind::Folder));
    EXPECT_EQ(ListFolder(folder.Path(), "*", EntryKind::Any), (std::vector<Text>{"dir"}));
    // Removing a file that isn't there counts as success, since the wanted state already holds;
    // making it executable fails.
    EXPECT_TRUE(RemoveFile(folder / "never-there"));
    EXPECT_FALSE(SetExecutable(folder / "never-there"));
}

TEST(AtomicFileWriter, TheTargetStaysTheOldFileUntilTheCommit) {
    testing::TempFolder folder;
    const Text path = folder / "plugin.tqr.dll";
    ASSERT_TRUE(WriteFileBytes(path, "old"));
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    struct Case {
        // Keep takes over the old file's 0640, while OwnerOnly gives 0600 whatever the old file
        // had.
        FileAccess access;
        mode_t mode;  // of the temporary file from its first byte, and of the new file
    } cases[] = {{FileAccess::Keep, 0640}, {FileAccess::OwnerOnly, 0600}};
    for (const Case& c : cases) {
        {
            // Leaves the block without a Commit, so the destructor has to delete the temporary
            // file.
            AtomicFileWriter abandoned(path, c.access);
            ASSERT_TRUE(abandoned.Open());
            ASSERT_TRUE(abandoned.Append("never "));
            EXPECT_EQ(ModeOf(abandoned.TemporaryPath()), c.mode);
        }
        EXPECT_EQ(ReadFileBytes(path), "old");
        EXPECT_EQ(ListFolder(folder.Path(), "*", EntryKind::Any),
                  std::vector<Text>{"plugin.tqr.dll"});

        AtomicFileWriter writer(path, c.access);
        ASSERT_TRUE(writer.Open());
        EXPECT_EQ(ModeOf(writer.TemporaryPath()), c.mode);
        for (const char* piece : {"new ", "", "bytes"}) {
            ASSERT_TRUE(writer.Append(piece));
            EXPECT_EQ(ReadFileBytes(path), "old");
        }
        // The pieces have 4, 0 and 5 bytes; an empty Append succeeds and adds nothing.
        EXPECT_EQ(writer.Size(), 9u);
        ASSERT_TRUE(writer.Commit());
        EXPECT_EQ(writer.TemporaryPath(), "");
        EXPECT_EQ(ReadFileBytes(path), "new bytes");
        EXPECT_EQ(ModeOf(path), c.mode);
        ASSERT_TRUE(WriteFileBytes(path, "old"));
        // The OwnerOnly case leaves 0600 behind and a rewrite keeps it, so the mode is set back
        // explicitly for any case that follows.
        ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    }
    AtomicFileWriter unopened(path);
    // Append and Commit need a successful Open first; without it they report a reason that names
    // the target.
    EXPECT_EQ(unopened.Append("x").Reason(), "write " + path + ": not open");
    EXPECT_EQ(unopened.Commit().Reason(), "write " + path + ": not open");
}

TEST(AtomicFileWriter, AWriteThatFailsMidwayNamesItsStepAndLeavesTheOldFile) {
    testing::TempFolder folder;
    const Text path = folder / "update.exe";
    ASSERT_TRUE(WriteFileBytes(path, "old updater"));
    // A file size limit makes the system refuse the write past 4 KiB, in a child of its own.
    testing::ChildRun run = testing::RunInChild(
        [&path] {
            // By default this signal would kill the child at the limit. Ignored, it lets the write
            // fail with an error, which becomes the "File too large" reason.
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{4096, 4096};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return Text("setrlimit failed");
            // 65536 bytes against a limit of 4096: the temporary file can be created and begun,
            // and the failure comes midway.
            return WriteFileBytes(path, Bytes(65536, 'x')).Reason();
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.result, "write the temporary file for " + path + ": File too large");
    EXPECT_EQ(ReadFileBytes(path), "old updater");
    EXPECT_EQ(ListFolder(folder.Path(), "*", EntryKind::Any), std::vector<Text>{"update.exe"});
}

}  // namespace
}  // namespace tessarin
