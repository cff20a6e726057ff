/*
 * Checks how a login is kept on disk, enciphered under the deployment's key, and how the choice to
 * remember it is kept in the settings file. The tests save through the functions under test, then
 * look at the raw bytes and permissions and load again. Loading answers damage, a foreign key or a
 * missing file with empty text, while saving reports failure by its result. The fixture points a
 * deployment at a temporary program folder and creates the config folder in it first, because
 * saving into a missing folder fails.
 */
#include "account/RememberedLogin.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/Cipher.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "tests/support/TempFolder.h"

namespace tessarin {
namespace {

class RememberedLoginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.Path().empty());
        ASSERT_TRUE(CreateFolder(folder_ / "config"));
        deployment_.programFolder = folder_.Path();
        deployment_.rememberKey = "$kelp$";
    }
    // Adds no separator, so the name must begin with one, as "/config/settings.ini" does.
    Text PathOf(const char* file) const { return folder_.Path() + file; }
    static mode_t ModeOf(const Text& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        // Keeps the set-id and sticky bits as well, so an unexpected one fails the comparison.
        // After a failed stat the zeroed struct gives 0, which is no accepted mode either.
        return info.st_mode & 07777;
    }

    testing::TempFolder folder_;
    Deployment deployment_;
};

TEST_F(RememberedLoginTest, BothFilesRoundTripUnderTheKeyAndStayPrivate) {
    // Under this mask a file created in the plain way with 0666 would end up as 0644, so finding
    // 0600 shows that saving restricts the mode itself. The mask belongs to the whole process and
    // is therefore put back afterwards.
    const mode_t oldMask = ::umask(022);
    for (const char* file : {kRememberedLoginFile, kRegisteredLoginFile}) {
        const Text key = RememberKey(deployment_);
        ASSERT_TRUE(SaveEncipheredText(deployment_, file, key, "demo\r\nsecret"));
        EXPECT_EQ(LoadEncipheredText(deployment_, file, key), "demo\r\nsecret");
        EXPECT_EQ(ModeOf(PathOf(file)), 0600u);
        const Bytes stored = ReadFileBytes(PathOf(file));
        EXPECT_EQ(stored.find("secret"), Bytes::npos);

        // Replacing a file that others could read leaves it private too.
        ASSERT_EQ(::chmod(PathOf(file).c_str(), 0644), 0);
        ASSERT_TRUE(SaveEncipheredText(deployment_, file, key, "other\r\npass"));
        EXPECT_EQ(ModeOf(PathOf(file)), 0600u);
        EXPECT_EQ(LoadEncipheredText(deployment_, file, key), "other\r\npass");
    }
    ::umask(oldMask);
    // No temporary file is left beside them.
    EXPECT_EQ(ListFolder(folder_ / "config", "*", EntryKind::Any),
              (std::vector<Text>{"local_data.ini", "temp"}));
}

TEST_F(RememberedLoginTest, DamagedMissingOrForeignFilesGiveNothing) {
    const Text key = RememberKey(deployment_);
    ASSERT_TRUE(SaveEncipheredText(deployment_, kRememberedLoginFile, key, "demo\r\nsecret"));
    const Bytes stored = ReadFileBytes(PathOf(kRememberedLoginFile));

    // Differs from the saving key in its last character only; the result is empty text, not
    // garbled text.
    EXPECT_EQ(LoadEncipheredText(deployment_, kRememberedLoginFile, "$kelp!"), "");
    // Flips the top bit of one byte at the start, near it, in the middle and at the end. Each
    // round damages a fresh copy, so exactly one byte is wrong at a time.
    for (size_t at : {size_t{0}, size_t{5}, stored.size() / 2, stored.size() - 1}) {
        Bytes damaged = stored;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x80);
        ASSERT_TRUE(WriteFileBytes(PathOf(kRememberedLoginFile), damaged));
        EXPECT_EQ(LoadEncipheredText(deployment_, kRememberedLoginFile, key), "") << at;
    }
    ASSERT_TRUE(WriteFileBytes(PathOf(kRememberedLoginFile), ""));
    EXPECT_EQ(LoadEncipheredText(deployment_, kRememberedLoginFile, key), "");
    EXPECT_EQ(LoadEncipheredText(deployment_, kRegisteredLoginFile, key), "");  // missing
}

TEST_F(RememberedLoginTest, KeyTextComesFromTheDeployment) {
    EXPECT_EQ(RememberKey(deployment_), "$kelp$");
    deployment_.rememberKey = "k3y!k3";
    EXPECT_EQ(RememberKey(deployment_), "k3y!k3");
    ASSERT_TRUE(
        SaveEncipheredText(deployment_, kRememberedLoginFile, RememberKey(deployment_), "a\r\nb"));
    // The file was written under the changed key, so the earlier one no longer opens it.
    EXPECT_EQ(LoadEncipheredText(deployment_, kRememberedLoginFile, "$kelp$"), "");
}

TEST_F(RememberedLoginTest, WriteFailureIsReportedByTheResult) {
    Deployment nowhere = deployment_;
    // This folder is never created, and saving is expected to fail instead of creating it.
    nowhere.programFolder = folder_ / "missing";
    EXPECT_FALSE(SaveEncipheredText(nowhere, kRememberedLoginFile, "$kelp$", "a\r\nb"));
}

TEST_F(RememberedLoginTest, RememberChoiceIsTrueOnlyForExactlyTrue) {
    const Text settings = PathOf("/config/settings.ini");
    EXPECT_FALSE(LoadRememberChoice(deployment_));  // no settings file
    struct Case {
        const char* content;
        bool checked;
    };
    // The value must match in case and length, and the key must stand in the page_login section:
    // the same line under version does not count.
    const Case cases[] = {
        {"[page_login]\nlogin.remember=true\n", true},
        {"[page_login]\nlogin.remember=false\n", false},
        {"[page_login]\nlogin.remember=TRUE\n", false},
        {"[page_login]\nlogin.remember=True\n", false},
        {"[page_login]\nlogin.remember=1\n", false},
        {"[page_login]\nlogin.remember=truex\n", false},
        {"[page_login]\nlogin.remember=\n", false},
        {"[page_login]\nother=true\n", false},
        {"[version]\nlogin.remember=true\n", false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFileBytes(settings, c.content));
        EXPECT_EQ(LoadRememberChoice(deployment_), c.checked) << c.content;
    }
}

TEST_F(RememberedLoginTest, RememberChoiceIsWrittenBesideTheOtherSettings) {
    const Text settings = PathOf("/config/settings.ini");
    // An unrelated setting in another section, there to show that saving the choice keeps the rest
    // of the file.
    ASSERT_TRUE(WriteFileBytes(settings, "[version]\nmain=0.7.23\n"));
    ASSERT_TRUE(SaveRememberChoice(deployment_, true));
    EXPECT_TRUE(LoadRememberChoice(deployment_));
    EXPECT_EQ(ReadIniValue(settings, "page_login", "login.remember"), "true");
    ASSERT_TRUE(SaveRememberChoice(deployment_, false));
    EXPECT_FALSE(LoadRememberChoice(deployment_));
    const Bytes content = ReadFileBytes(settings);
    EXPECT_NE(content.find("main=0.7.23"), Bytes::npos);
    EXPECT_NE(content.find("login.remember=false"), Bytes::npos);
    // The old value must be gone: a line added beside it would leave two answers for one key.
    EXPECT_EQ(content.find("login.remember=true"), Bytes::npos);
}

}  // namespace
}  // namespace tessarin
