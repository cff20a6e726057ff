#include "platform/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/TempFolder.h"

namespace tessarin {
namespace {

mode_t ModeOf(const Text& path) {
    struct stat info {};
    stat(path.c_str(), &info);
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
    EXPECT_FALSE(CreateFolder(folder / "file/sub"));
    EXPECT_FALSE(CreateFolder(""));
    EXPECT_FALSE(PathExists(""));

    ASSERT_TRUE(CreateFolder(folder / "list/Beta"));
    ASSERT_TRUE(CreateFolder(folder / "list/Alpha"));
    ASSERT_TRUE(CreateFolder(folder / "list/.hidden"));
    ASSERT_TRUE(WriteFileBytes(folder / "list/Alpha.tqr.dll", "x"));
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
    EXPECT_EQ(search.FindFile(folder / "update.exe", EntryKind::File), "update.exe");
    EXPECT_EQ(search.FindFile(folder / "plugins", EntryKind::Folder), "");
    EXPECT_EQ(search.FindFile(folder / "*", EntryKind::Any), "config");
    EXPECT_EQ(search.FindNext(), "update.exe");
    EXPECT_EQ(search.FindNext(), "");
    search.FindFile(folder / "*", EntryKind::Any);
    search.EndFindFile();
    EXPECT_EQ(search.FindNext(), "");
}

TEST(WriteFileBytes, ReplacesWholeAndLeavesNoTemporaryFile) {
    testing::TempFolder folder;
    Text path = folder / "update.exe";
    EXPECT_EQ(ReadFileBytes(path), "");
    EXPECT_FALSE(ReadFileIfPresent(path).has_value());
    ASSERT_TRUE(WriteFileBytes(path, "old"));
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(SetExecutable(path));
    EXPECT_EQ(ModeOf(path), 0750u);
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
    EXPECT_FALSE(WriteFileBytes(folder / "missing/file", "x"));
    EXPECT_FALSE(WriteFileBytes("", "x"));
    ASSERT_TRUE(CreateFolder(folder / "dir"));
    EXPECT_FALSE(WriteFileBytes(folder / "dir", "x"));
    EXPECT_TRUE(PathExists(folder / "dir", EntryKind::Folder));
    EXPECT_EQ(ListFolder(folder.Path(), "*", EntryKind::Any), (std::vector<Text>{"dir"}));
    EXPECT_TRUE(RemoveFile(folder / "never-there"));
    EXPECT_FALSE(SetExecutable(folder / "never-there"));
}

}  // namespace
}  // namespace tessarin
